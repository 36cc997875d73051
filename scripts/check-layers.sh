#!/usr/bin/env bash
# Fails when an #include runs against the layers: host includes nothing of common,
# frontend or setup; common nothing of frontend or setup; setup nothing of frontend;
# and a subsystem of frontend includes only the subsystems its row below allows.
# Every library sees the project root, so the compiler alone would accept any of these.
set -euo pipefail
cd "$(dirname "$0")/.."

# Which top-level folders each layer must not include.
declare -A forbidden=(
  [host]="common frontend setup tools"
  [common]="frontend setup tools"
  [setup]="frontend tools"
)

# The frontend subsystems each one may include (besides the node, its state, the texts
# and the screen scope in frontend/ itself). Keep it in step with docs/architecture.md.
declare -A allowed=(
  [sound]=""
  [errors]="line sound startup"
  [startup]="caller events line errors sound"
  [events]="caller errors line sound startup swap"
  [line]="caller chat configscreen errors events sound startup swap"
  [caller]="chat configscreen errors events line sound startup swap"
  [swap]="caller events line startup"
  [chat]="caller errors line sound startup swap"
  [configscreen]="caller errors line sound startup"
)

failed=0
report() {
  echo "layer check: $1" >&2
  failed=1
}

for layer in "${!forbidden[@]}"; do
  [ -d "$layer" ] || continue
  for target in ${forbidden[$layer]}; do
    while IFS= read -r hit; do
      report "$hit (a $layer file includes $target/)"
    done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$target/" "$layer" \
               --include='*.h' --include='*.cpp' || true)
  done
done

for sub in frontend/*/; do
  sub=${sub%/}
  name=${sub#frontend/}
  if [ -z "${allowed[$name]+set}" ]; then
    report "$sub has no row in scripts/check-layers.sh: add one (what it may include)"
    continue
  fi
  while IFS=: read -r file line text; do
    used=$(sed -nE 's|.*#[[:space:]]*include[[:space:]]+"frontend/([a-z_]+)/.*|\1|p' <<<"$text")
    [ -n "$used" ] && [ "$used" != "$name" ] || continue
    if [[ " ${allowed[$name]} " != *" $used "* ]]; then
      report "$file:$line includes frontend/$used/, which frontend/$name may not use"
    fi
  done < <(grep -rnE '#[[:space:]]*include[[:space:]]+"frontend/[a-z_]+/' "$sub" \
             --include='*.h' --include='*.cpp' || true)
done

exit "$failed"
