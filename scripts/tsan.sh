#!/usr/bin/env bash
# The threaded part (the virtual modem and its I/O thread, the line devices, the child
# runner, the clocks, the console server's relay) built with ThreadSanitizer in build-tsan,
# and its tests run there.
# Fails on the first data race or lock-order report.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-tsan"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEN_TSAN=ON >/dev/null
cmake --build "$build" --target quorven_line_tests
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
"$build/tests/quorven_line_tests" --gtest_brief=1
