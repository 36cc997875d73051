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
  for dir in host host/files host/line host/terminal common common/ansi common/display frontend frontend/startup \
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
