#!/usr/bin/env bash
# Builds the project three times (plain, AddressSanitizer + UndefinedBehavior-
# Sanitizer, ThreadSanitizer), each in its own folder, and runs the whole test
# suite in each. Fails on the first failing build, test or sanitizer report.
#
#   bash tools/run-tests.sh            all three builds
#   bash tools/run-tests.sh plain      one of: plain asan tsan
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

run_build() {
  local name="$1" sanitize="$2" bench="$3"
  local dir="$root/build-$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$dir" -G Ninja -DKX_SANITIZE="$sanitize" -DKX_BUILD_BENCH="$bench"
  cmake --build "$dir" -j "$jobs"
  echo "=== $name tests ==="
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

builds=("${@:-plain asan tsan}")
for b in ${builds[*]}; do
  case "$b" in
    plain) run_build plain "" ON ;;
    asan) run_build asan address OFF ;;
    tsan) run_build tsan thread OFF ;;
    *) echo "unknown build: $b (plain, asan or tsan)" >&2; exit 2 ;;
  esac
done
echo "=== all tests passed ==="
