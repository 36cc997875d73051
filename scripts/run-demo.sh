#!/usr/bin/env bash
# Builds Quorven and starts a demo node in ./demo-node (a copy of examples/demo), with
# the built-in modem listening on 127.0.0.1:2323. Extra arguments go to quorven.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEN_TESTS=OFF >/dev/null
cmake --build "$top/build" --target quorven quorven-setup
demo="${QUORVEN_DEMO_DIR:-$top/demo-node}"
if [ ! -e "$demo/QUORVEN.CFG" ]; then
  mkdir -p "$demo"
  cp -a "$top/examples/demo/." "$demo/"
fi
echo "Demo node in $demo; call it with: telnet 127.0.0.1 2323"
cd "$demo"
exec "$top/build/bin/quorven" "$@"
