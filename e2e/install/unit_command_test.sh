#!/usr/bin/env bash
# Runs node 1 the way the installed quorven@.service does, without systemd: its
# Environment= settings, an environment file, its runtime directory and its ExecStart
# line (systemd's $$ and specifiers replaced). The node must start in QUORVEN_HOME, keep
# its running marker inside the unit's runtime directory, meet a hunt group in the
# directory the units share, and end with 0 on SIGTERM.
# Usage: unit_command_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake_bin=$1 build=$2 source=$3
work=$(mktemp -d)
node=""
cleanup() {
  [ -n "$node" ] && kill -KILL "$node" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$cmake_bin" --install "$build" --prefix "$work/prefix" >/dev/null
unit="$work/prefix/lib/systemd/system/quorven@.service"

# What systemd would fill in for quorven@1 in the system manager.
subst() { sed -e 's/\$\$/$/g' -e 's/%i/1/g' -e "s#%t#$work/run#g"; }
setting() { grep "^$1=" "$unit" | sed "s/^$1=//" | subst; }

read -r -a runtimes <<<"$(setting RuntimeDirectory)"
for dir in "${runtimes[@]}"; do
  mkdir -p "$work/run/$dir"
  chmod "$(setting RuntimeDirectoryMode)" "$work/run/$dir"
done
runtime="$work/run/${runtimes[0]}"
home="$work/home"
cp -r "$source/examples/demo/." "$home"

env_args=()
while IFS= read -r assignment; do env_args+=("$assignment"); done < <(setting Environment)
env_args+=("QUORVEN_HOME=$home" "QUORVEN_COM1=modem:127.0.0.1:0,hunt")
exec_start=$(setting ExecStart)

cd "$work"  # not the installation directory: the unit's command must go there itself

# Without QUORVEN_HOME the unit's command fails at once and says which setting, in the
# unit's name (not the node program's, which never ran).
missing=$(env -i PATH=/usr/bin:/bin sh -c "exec $exec_start" </dev/null 2>&1) && {
  echo "FAIL: the unit's command ran without QUORVEN_HOME"; exit 1
}
case "$missing" in
  quorven@1:*"QUORVEN_HOME"*"is not set in /etc/quorven/node1.env"*) ;;
  *) echo "FAIL: without QUORVEN_HOME the unit said: $missing"; exit 1 ;;
esac
env -i PATH=/usr/bin:/bin "${env_args[@]}" sh -c "exec $exec_start" </dev/null >"$work/out" 2>&1 &
node=$!

# The marker appears inside the runtime directory once the node runs; the day's counters
# and the hunt-group socket come a moment later, as the node reads its files and opens
# its line. Each is waited for, so that a slow start on a busy machine is not a failure.
marker_dir="$runtime/quorven"
started() {
  compgen -G "$marker_dir/*-node1.marker" >/dev/null && [ -e "$home/DATA/QUORVEN.DAT" ] &&
    compgen -G "$work/run/quorven/hunt/hunt-127.0.0.1-*/*.node" >/dev/null
}
for _ in $(seq 100); do
  started && break
  kill -0 "$node" 2>/dev/null || break
  sleep 0.1
done
if ! compgen -G "$marker_dir/*-node1.marker" >/dev/null; then
  echo "FAIL: no running marker in $marker_dir"; cat "$work/out"; exit 1
fi
[ "$(stat -c %a "$marker_dir")" = 700 ] || { echo "FAIL: $marker_dir is not private"; exit 1; }
[ -e "$home/DATA/QUORVEN.DAT" ] || { echo "FAIL: the node did not run in QUORVEN_HOME"; exit 1; }
compgen -G "$work/run/quorven/hunt/hunt-127.0.0.1-*/*.node" >/dev/null ||
  { echo "FAIL: the node's hunt-group socket is not in the shared runtime directory"; exit 1; }

kill -TERM "$node"
for _ in $(seq 100); do
  kill -0 "$node" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$node" 2>/dev/null; then
  echo "FAIL: the node did not end within 10 s of SIGTERM"; exit 1
fi
code=0
wait "$node" || code=$?
node=""
[ "$code" = 0 ] || { echo "FAIL: exit status $code after SIGTERM"; cat "$work/out"; exit 1; }
