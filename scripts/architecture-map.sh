#!/usr/bin/env bash
# Writes docs/architecture.md: one line per source file, taken from the comment that
# opens it, grouped by folder.
set -euo pipefail
cd "$(dirname "$0")/.."
{
  echo "# Code map"
  echo
  echo "Dependencies run one way: host <- common <- frontend, setup. One line per file,"
  echo "from the comment that opens it (regenerate with scripts/architecture-map.sh)."
  cat <<'TXT'

## Layers

The test command runs `scripts/check-layers.sh`, which fails on an include against
these rules (every library sees the project root, so the compiler alone would not):

- `host/` includes nothing of `common/`, `frontend/`, `setup/` or `tools/`.
- `common/` includes nothing of `frontend/`, `setup/` or `tools/`.
- `setup/` includes nothing of `frontend/`.
- A subsystem of `frontend/` includes another only through its header, and only the
  ones its row in the script allows. From the bottom:
  1. `sound`: the effects; uses no other subsystem.
  2. `errors`: the logger and the program-wide handler; uses `sound`, the running
     marker of `startup` and, for the handler's retry, `line`'s return to idle.
  3. `startup`: the entry and the initialisation that runs after every child program.
  4. The flow, which moves between idle and a call and back, so these three call each
     other: `line` (wait loop, local keys, modem), `caller` (the session), `swap`
     (exit and the DOS shell).
  5. The screens and services that the flow dispatches to: `events` (the scheduler and
     the editor), `chat`, `configscreen`. They use the layers below them and none of
     them another screen; only the dispatchers (`line`'s keys, `caller`'s menu,
     `startup`'s initialisation for the event table) include them.
- New subsystems take the narrow parts they need (the terminal, the state they read,
  a callback), not the whole `Node`, where that is enough.
TXT
  for dir in host host/attach host/files host/line host/terminal common common/ansi common/display frontend frontend/startup \
             frontend/line frontend/caller frontend/swap frontend/chat frontend/events \
             frontend/configscreen frontend/errors frontend/sound setup tools tests/sim e2e/support e2e/faults bench fuzz; do
    files=$(ls "$dir"/*.h "$dir"/*.cpp 2>/dev/null | sort || true)
    [ -n "$files" ] || continue
    echo
    echo "## $dir"
    echo
    for f in $files; do
      base=${f%.*}
      # A header and its source share one line, from the header when it has one.
      if [[ $f == *.cpp && -f $base.h ]]; then continue; fi
      # The opening comment block joined, up to the end of its first sentence.
      line=$(awk '/^\/\/ /{sub(/^\/\/ /,""); printf "%s ", $0; next} {if (NR>1 || started) exit} {started=1}' "$f" |
             sed -E 's/([.!?])( |$).*/\1/' || true)
      echo "- \`$(basename "$f")\`: ${line:-}"
    done
  done
} > docs/architecture.md
