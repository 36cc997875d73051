#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, checks the format and the lint rules, and runs every test:
# unit, simulation and end-to-end tests through ctest, then a short run of each fuzzer.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
# The layers run one way; the compiler alone does not see a wrong include.
"$top/scripts/check-layers.sh"
cmake -S "$top" -B "$top/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEN_SANITIZE=ON >/dev/null
cmake --build "$top/build-test"
# The tools own the format and the lint rules (.clang-format, .clang-tidy at the root).
(cd "$top" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror)
run-clang-tidy -p "$top/build-test" -j"$(nproc)" -quiet "^$top/(host|common|frontend|setup|tools)/" >"$top/build-test/clang-tidy.log" 2>&1 ||
  { grep -E 'warning:|error:' "$top/build-test/clang-tidy.log" | head -40; exit 1; }
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$top/build-test" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
"$top/scripts/tsan.sh"
if [ -x "$top/fuzz/run.sh" ]; then
  "$top/fuzz/run.sh" "${QUORVEN_FUZZ_SECONDS:-10}"
fi
