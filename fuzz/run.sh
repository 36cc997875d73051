#!/bin/sh
# Builds the libFuzzer targets with clang in their own build directory and runs each
# for SECONDS seconds (default 20), seeded with our own files.
# Usage: fuzz/run.sh [SECONDS]
set -eu

seconds="${1:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUORVEN_FUZZ_BUILD:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DQUORVEN_FUZZ=ON -DQUORVEN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets="ansi_interpreter pcb_render config_reader key_decoder music_parser at_reader telnet_codec chat_log gate_rules charset_stream attach_protocol"
cmake --build "$build" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM

for target in $targets; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  # Seeds: the demo display files, the test fixtures and the hand-made cases.
  cp "$root"/examples/demo/ANSI/* "$root"/tests/display/fixtures/* "$root"/fuzz/seeds/* "$corpus"/
  echo "fuzzing $target for $seconds s"
  # TMPDIR keeps the renderer target's scratch home inside the work directory.
  TMPDIR="$work" "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -print_final_stats=1 "$corpus" 2>"$work/$target.log" || {
    tail -n 40 "$work/$target.log"
    exit 1
  }
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target.log" || true
done
echo "fuzzing passed"
