#!/usr/bin/env bash
# Idle cost of a real node: the quorven binary waits for calls for SECONDS of real time
# (headless, then drawing on a pseudo-terminal, then there with the screen saver showing,
# then headless with a sysop attached by `quorven attach` in a pseudo-terminal, the node
# and the attach client measured apart) and is measured beside `sleep SECONDS`:
# CPU time over wall time, wake-ups per second (voluntary context switches of all its
# threads; preemptions apart; perf's count of both when perf can attach) and resident
# memory.
#
#   bench/idle_bench.sh [SECONDS] [BINARY]     (defaults: 30, build-bench/bin/quorven)
#   EVENTS=5 bench/idle_bench.sh               (that many timed events active, not yet
#                                               run, due at 11:59 PM: each pass checks them)
#
#   NODES=16 bench/idle_bench.sh                (the group rows: that many headless nodes
#                                               beside as many `sleep`, then again with
#                                               a sysop attached to one; default 64)
#   HUNT=1 bench/idle_bench.sh                  (every modem a hunt-group member, with the
#                                               caller gate reading a rules file; the
#                                               group's nodes all on one port)
#
# Goals: below 0.5% of a core, at most 25 wake-ups a second, VmRSS below 5 MB; a group
# of headless nodes below 2% of one core in all and at most 2 wake-ups a second each.
# Use a release build: the sanitizers of the test build multiply both CPU and memory.
set -euo pipefail

seconds=${1:-30}
hunt=${HUNT:-0}
binary=$(realpath "${2:-build-bench/bin/quorven}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ -x "$binary" ]] || { echo "no executable at $binary" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorven-idle-XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A throw-away installation: the demo configuration and the four sub-directories; with
# "saver", a screen-saver limit of 0 minutes, so the saver shows from the first pass.
make_home() {
  local home=$1 saver=${2:-}
  mkdir -p "$home"/{BAT,DATA,ANSI,LOGS} "$home/run"
  chmod 700 "$home/run"
  cp "$source_dir/examples/demo/QUORVEN.CFG" "$home/"
  local n record events=""
  for n in 1 2 3 4 5; do
    record="12:00 AM00"
    if (( n <= ${EVENTS:-0} )); then record="11:59 PM10"; fi
    events+=$record
  done
  if (( ${EVENTS:-0} > 0 )); then printf '%s' "$events" > "$home/DATA/EVENT.DAT"; fi
  if [[ $saver == saver ]]; then sed -i '7s/^[0-9]*/0/' "$home/QUORVEN.CFG"; fi
}

# CPU nanoseconds of all threads of a process (schedstat), or clock ticks as a fallback.
cpu_ns() {
  local pid=$1 total=0 t
  if [[ -r /proc/$pid/schedstat ]]; then
    for t in /proc/"$pid"/task/*/schedstat; do
      total=$((total + $(cut -d' ' -f1 "$t")))
    done
    echo "$total"
  else
    local ticks
    ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    echo $((ticks * 1000000000 / $(getconf CLK_TCK)))
  fi
}

# Context switches of all threads of a kind: voluntary ones are sleeps (each ends in a
# wake-up), nonvoluntary ones are preemptions while running (they depend on the load).
switches() {
  local pid=$1 kind=$2 total=0 t
  for t in /proc/"$pid"/task/*/status; do
    total=$((total + $(awk -v k="^${kind}_ctxt_switches" '$0 ~ k {print $2}' "$t")))
  done
  echo "$total"
}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# The private part of the resident memory (heap, stacks, written data), without the
# pages of shared libraries and of the program file.
anon_kb() { awk '/^RssAnon/ {print $2}' "/proc/$1/status"; }

# The first descendant of pid running the given executable (the node under `script`).
find_descendant() {
  local pid=$1 exe=$2 child
  for _ in $(seq 50); do
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
      if [[ "$(readlink "/proc/$child/exe" 2>/dev/null)" == "$exe" ]]; then echo "$child"; return; fi
      local deeper
      deeper=$(find_descendant "$child" "$exe" 2>/dev/null || true)
      if [[ -n "$deeper" ]]; then echo "$deeper"; return; fi
    done
    sleep 0.1
  done
  return 1
}

# Measures pid over the window and prints one row.
measure() {
  local name=$1 pid=$2
  sleep 3  # settle: start-up and the first modem initialisation are not idling
  local cpu0 sw0 pre0 t0 perf_out=""
  cpu0=$(cpu_ns "$pid"); sw0=$(switches "$pid" voluntary); pre0=$(switches "$pid" nonvoluntary)
  t0=$(date +%s%N)
  if command -v perf >/dev/null && perf stat -e context-switches -p "$pid" -- true >/dev/null 2>&1; then
    perf_out=$(perf stat -x, -e context-switches -p "$pid" -- sleep "$seconds" 2>&1 >/dev/null | awk -F, '/context-switches/ {print $1}')
  else
    sleep "$seconds"
  fi
  local cpu1 sw1 pre1 t1 rss anon
  cpu1=$(cpu_ns "$pid"); sw1=$(switches "$pid" voluntary); pre1=$(switches "$pid" nonvoluntary)
  t1=$(date +%s%N); rss=$(rss_kb "$pid"); anon=$(anon_kb "$pid")
  awk -v n="$name" -v c=$((cpu1 - cpu0)) -v s=$((sw1 - sw0)) -v q=$((pre1 - pre0)) -v w=$((t1 - t0)) \
      -v r="$rss" -v a="$anon" -v p="$perf_out" 'BEGIN {
    perf = (p == "") ? "-" : sprintf("%.1f", p / (w / 1e9));
    printf "%-24s %8.3f%% %10.1f %10.1f %10s %8d %8d\n", n, 100 * c / w, s / (w / 1e9), q / (w / 1e9), perf, r, a }'
}

# Measures a group of processes over the window: the sums of their CPU time and
# context switches, in all and per process.
measure_group() {
  local name=$1; shift
  local -a pids=("$@")
  sleep 3
  local cpu0=0 sw0=0 pre0=0 t0 pid
  for pid in "${pids[@]}"; do
    cpu0=$((cpu0 + $(cpu_ns "$pid"))); sw0=$((sw0 + $(switches "$pid" voluntary)))
    pre0=$((pre0 + $(switches "$pid" nonvoluntary)))
  done
  t0=$(date +%s%N)
  sleep "$seconds"
  local cpu1=0 sw1=0 pre1=0 t1 alive=0
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || continue
    alive=$((alive + 1))
    cpu1=$((cpu1 + $(cpu_ns "$pid"))); sw1=$((sw1 + $(switches "$pid" voluntary)))
    pre1=$((pre1 + $(switches "$pid" nonvoluntary)))
  done
  t1=$(date +%s%N)
  (( alive == ${#pids[@]} )) || echo "$name: only $alive of ${#pids[@]} still ran" >&2
  awk -v n="$name" -v c=$((cpu1 - cpu0)) -v s=$((sw1 - sw0)) -v q=$((pre1 - pre0)) -v w=$((t1 - t0)) \
      -v k="${#pids[@]}" 'BEGIN {
    printf "%-24s %8.3f%% %10.1f %10.1f   each: %7.4f%% %8.2f wake-ups/s\n", n, 100 * c / w,
      s / (w / 1e9), q / (w / 1e9), 100 * c / w / k, s / (w / 1e9) / k }'
}

# The device name of a node's modem on port (with HUNT=1 a hunt-group member).
modem_name() {
  if [[ $hunt == 1 ]]; then echo "modem:127.0.0.1:$1,hunt"; else echo "modem:127.0.0.1:$1"; fi
}
printf 'per-minute 12\nat-once 3\ndeny 203.0.113.0/24\n' > "$work/gate.rules"
hunt_env=(QUORVEN_HUNT_DIR="$work/hunt" QUORVEN_GATE="$work/gate.rules")

# NODES headless nodes at once, each in its own installation on its own loopback port
# (with HUNT=1 all on one port, one hunt group).
# `quorven attach` on an 80 x 25 pseudo-terminal relayed by `script`, to the node of home.
start_attach() {
  local home=$1 i
  for i in $(seq 50); do
    compgen -G "$home/run/quorven/*.console" >/dev/null && break
    sleep 0.1
  done
  (cd "$home" && exec env "XDG_RUNTIME_DIR=$home/run" TERM=xterm-256color script -qfec \
    "stty rows 25 cols 80; exec $binary attach" /dev/null </dev/null >/dev/null 2>&1) &
  started+=("$!")
  attach_pid=$(find_descendant "$!" "$binary") || { echo "the attach did not start" >&2; return 1; }
  started+=("$attach_pid")
}

run_headless_group() {
  local count=$1 attached=${2:-} base=$((20000 + RANDOM % 20000)) i home pid port
  local -a pids=()
  for ((i = 0; i < count; i++)); do
    home="$work/group$attached$i"  # fresh homes: no socket or marker of the run before
    make_home "$home"
    port=$((base + i))
    if [[ $hunt == 1 ]]; then port=$base; fi
    (cd "$home" && exec env "XDG_RUNTIME_DIR=$home/run" "QUORVEN_COM1=$(modem_name "$port")" \
      "${hunt_env[@]}" QUORVEN_SOUND=off QUORVEN_CONSOLE=headless "$binary" </dev/null >/dev/null 2>&1) &
    pid=$!
    started+=("$pid")
    pids+=("$pid")
  done
  sleep 1
  local name="$count x quorven headless"
  if [[ $attached == attached ]]; then
    start_attach "$work/group${attached}0" || return
    # Watched, the node's start-up is drawn at its own pace: that is not idling.
    sleep 5
    name="$count x headless, 1 attached"
  fi
  measure_group "$name" "${pids[@]}"
  if [[ $attached == attached ]]; then kill "$attach_pid" 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

run_sleep_group() {
  local count=$1 i
  local -a pids=()
  for ((i = 0; i < count; i++)); do
    sleep "$((seconds + 10))" &
    started+=("$!")
    pids+=("$!")
  done
  measure_group "$count x sleep" "${pids[@]}"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

run_node() {
  local name=$1 mode=$2 saver=${3:-} home="$work/$1" port=$((20000 + RANDOM % 20000)) pid
  make_home "$home" "$saver"
  local -a env=(env "XDG_RUNTIME_DIR=$home/run" "QUORVEN_COM1=$(modem_name "$port")" "${hunt_env[@]}"
    QUORVEN_SOUND=off)
  if [[ $mode == headless || $mode == attached ]]; then
    (cd "$home" && exec "${env[@]}" QUORVEN_CONSOLE=headless "$binary" </dev/null >/dev/null 2>&1) &
    pid=$!
    started+=("$pid")
    if [[ $mode == attached ]]; then start_attach "$home" || return; fi
  else
    # A pseudo-terminal of 80 x 25 for the renderer; `script` relays it to /dev/null.
    (cd "$home" && exec "${env[@]}" TERM=xterm-256color script -qfec \
      "stty rows 25 cols 80; exec $binary" /dev/null </dev/null >/dev/null 2>&1) &
    started+=("$!")
    pid=$(find_descendant "$!" "$binary") || { echo "$name: the node did not start" >&2; return; }
    started+=("$pid")
  fi
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then echo "$name: the node ended at once" >&2; return; fi
  measure "$name" "$pid"
  if [[ $mode == attached ]]; then
    measure "  its attach client" "$attach_pid"
    kill "$attach_pid" 2>/dev/null || true
  fi
  kill "$pid" 2>/dev/null || true
}

printf "%-24s %9s %10s %10s %10s %8s %8s\n" "idle for ${seconds} s" "CPU" "wakeups/s" "preempt/s" "perf cs/s" "RSS kB" "anon kB"
sleep "$((seconds + 10))" &
started+=("$!")
measure "sleep $seconds" "$!"
run_node "quorven headless" headless
run_node "quorven on a terminal" pty
run_node "quorven, saver showing" pty saver
run_node "headless, attached" attached
echo "goals: CPU < 0.5%, wake-ups <= 25/s, RSS < 5120 kB"
nodes=${NODES:-64}
if (( nodes > 0 )); then
  printf "%-24s %9s %10s %10s\n" "groups, idle ${seconds} s" "CPU" "wakeups/s" "preempt/s"
  run_sleep_group "$nodes"
  run_headless_group "$nodes"
  run_headless_group "$nodes" attached
  echo "goals: $nodes headless nodes below 2% of one core in all, <= 2 wake-ups/s each"
fi
