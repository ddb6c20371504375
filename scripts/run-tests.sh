#!/usr/bin/env bash
# Checks the format of every C++ file and has clang-tidy read the product
# sources; builds the project three times (plain, AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer), each in its own folder, and
# runs the whole test suite in each; has Debian's U-Boot under QEMU fetch
# files from kx-tftpd with its own TFTP client; then builds the fuzzers with
# clang and runs each briefly on its seed corpus; then builds the Debian
# packages, checks them with lintian, installs them, runs the installed
# station and purges them (as root); last, cross-builds the station for
# Windows with its installer and runs the Windows tests and the installer
# under wine. Fails on the first lint finding, failing build, test, sanitizer
# report, U-Boot case, fuzzer finding, package or installer check.
#
#   bash scripts/run-tests.sh            all eight stages
#   bash scripts/run-tests.sh plain      one of: lint plain uboot asan tsan fuzz package windows
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

jobs="$(nproc)"
# The test builds keep line tables for sanitizer reports but skip full debug
# information and heavy optimisation: they build about twice as fast.
ci_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
# Most end-to-end tests spend their time waiting on the station's 8 s reply
# delays, so CTest runs more of them at once than there are cores.
test_jobs=$((jobs + 2))
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

run_build() {
  local name="$1" sanitize="$2" bench="$3"
  local dir="$root/build-$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$dir" -G Ninja "${ci_flags[@]}" -DKX_SANITIZE="$sanitize" \
    -DKX_BUILD_BENCH="$bench"
  cmake --build "$dir" -j "$jobs"
  echo "=== $name tests ==="
  local skips=(--skips "$root/tests/ci/skips.txt")
  if [ -n "$sanitize" ]; then skips+=(--skips "$root/tests/ci/skips-sanitized.txt"); fi
  run_ctest "$name" "$dir" "${skips[@]}" -- --output-on-failure -j "$test_jobs" --timeout 600
}

# CTest on a build folder through scripts/run-ctest.py: a skipped test fails
# unless a skips list names it with its reason, a failed test runs once more
# only when a retries list names it with its reason, and the summary prints
# each skip and retry. Arguments: the stage's name, the build folder, the
# lists (--skips FILE, --retries FILE), then -- and CTest's arguments.
run_ctest() {
  local name="$1" dir="$2"
  shift 2
  python3 "$root/scripts/run-ctest.py" "$dir" --label "$name tests" "$@"
}

# clang-format in check mode on every C++ file, the length of the product
# files, then clang-tidy (the repository's .clang-tidy: among its checks the
# naming rule and the length of functions) on the product sources with the
# plain build's compile commands; any finding fails the stage. Only
# configuring is needed.
run_lint() {
  local dir="$root/build-plain"
  echo "=== lint format ==="
  local files
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files="$(git -C "$root" ls-files -- '*.cpp' '*.h')"
  else
    files="$(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)"
  fi
  printf '%s\n' "$files" | xargs clang-format --dry-run --Werror
  echo "=== lint file lengths ==="
  long_product_files
  echo "=== lint tidy ==="
  cmake -S "$root" -B "$dir" -G Ninja "${ci_flags[@]}" -DKX_SANITIZE= -DKX_BUILD_BENCH=ON >/dev/null
  product_sources "$dir" | tidy_sources "$dir"
}

# Fails, naming them, when product files (sources and headers of the product
# folders) are longer than 350 lines; clang-tidy holds their functions to 80.
long_product_files() {
  local long
  long="$(cd "$root" && git ls-files -- '*.cpp' '*.h' |
    grep -E '^(station|records|linedb|serial|console|app|common|tftp|tftpd|sim|report)/' |
    xargs wc -l | awk '$2 != "total" && $1 > 350 { print $2 ": " $1 " lines" }')"
  if [ -n "$long" ]; then
    echo "product files over 350 lines:"
    echo "$long"
    return 1
  fi
}

# The product sources (not tests, benchmarks or fuzzers) in a build folder's
# compile database, those whose path matches the regular expression given.
product_sources() {
  python3 - "$1/compile_commands.json" "$root" "${2:-}" <<'PY'
import json, os, re, sys
root = os.path.realpath(sys.argv[2])
product = re.compile(r"(station|records|linedb|serial|console|app|common|tftp|tftpd|sim|report)/")
only = re.compile(sys.argv[3])
for entry in json.load(open(sys.argv[1])):
    name = os.path.relpath(os.path.realpath(entry["file"]), root)
    if product.match(name) and only.search(name):
        print(name)
PY
}

# clang-tidy (the repository's .clang-tidy) on each source read from the
# input, with the compile commands of build folder $1 and the further
# arguments given; any finding fails. clang-tidy counts the warnings it
# suppressed in headers outside the project on every file; only findings are
# worth showing.
tidy_sources() {
  local dir="$1"
  shift
  xargs -r -n 1 -P "$jobs" clang-tidy -p "$dir" --quiet --warnings-as-errors='*' "$@" 2>&1 |
    { grep -v ' warnings\? generated\.$' || true; }
}

# U-Boot (arm64, under QEMU) fetches the station's images and the edge cases
# from the plain build's kx-tftpd, in a private network namespace (root, or an
# unprivileged user namespace). tests/uboot/uboot_tftp.py lists the cases.
# Then two U-Boots, each on a fixture's network of its own (tap devices in
# network namespaces, the same addresses on both), fetch at the same time from
# one kx-tftpd serving both fixtures; that needs root and says SKIPPED without.
run_uboot() {
  local dir="$root/build-plain"
  echo "=== uboot build ==="
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${ci_flags[@]}" -DKX_SANITIZE= -DKX_BUILD_BENCH=ON
  fi
  cmake --build "$dir" -j "$jobs" --target kx-tftpd
  echo "=== uboot cases ==="
  python3 "$root/tests/uboot/uboot_tftp.py" cases --tftpd "$dir/bin/kx-tftpd"
  echo "=== uboot on two fixtures ==="
  python3 "$root/tests/uboot/uboot_tftp.py" fixtures --tftpd "$dir/bin/kx-tftpd"
}

# Each fuzzer runs for fuzz_seconds on a copy of its corpus (the repository's
# seeds stay as they are), two at a time; any crash, leak, timeout or memory
# overrun fails the stage. fuzz/README.md tells how to run them long.
fuzz_seconds="${KX_FUZZ_SECONDS:-30}"
run_fuzz() {
  local dir="$root/build-fuzz"
  echo "=== fuzz build ==="
  # Without Qt: every harness, the identity entry's included, is plain C++.
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja "${ci_flags[@]}" -DKX_FUZZ=ON -DKX_WITH_QT=OFF \
    -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF
  cmake --build "$dir" -j "$jobs" --target fuzzers
  echo "=== fuzz runs (${fuzz_seconds}s each) ==="
  local work
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  local fuzzers=(script_engine:script_engine tftp_packet:tftp_packet tftp_transfer:tftp_transfer
                 tftp_open:tftp_open tftp_open_fallback:tftp_open identity_entry:identity_entry)
  local pids=() names=() failed=0
  for entry in "${fuzzers[@]}"; do
    local name="${entry%%:*}" corpus="${entry#*:}"
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    cp "$root/fuzz/corpus/$corpus/"* "$work/$name/corpus/"
    (cd "$work/$name" && "$dir/fuzz/${name}_fuzz" corpus -max_total_time="$fuzz_seconds" \
       -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 -print_final_stats=1 \
       -artifact_prefix=artifacts/ >log 2>&1) &
    pids+=($!)
    names+=("$name")
    if (( ${#pids[@]} >= jobs )); then
      wait "${pids[0]}" || { failed=1; tail -n 40 "$work/${names[0]}/log"; }
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { failed=1; tail -n 40 "$work/${names[$i]}/log"; }
  done
  for name in "${fuzzers[@]%%:*}"; do
    echo "$name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$name/log" || echo failed)"
  done
  return "$failed"
}

# The packages: built and checked by lintian (scripts/build-packages.sh), then
# installed, run and purged (scripts/check-package-install.sh).
run_package() {
  echo "=== package build ==="
  bash "$root/scripts/build-packages.sh" "$root/build-deb"
  echo "=== package install, run and purge ==="
  bash "$root/scripts/check-package-install.sh" "$root/build-deb"
}

# clang-tidy on the Windows-only product sources, from the Windows build's
# compile database. clang parses them for the mingw target with mingw's C++
# and Windows headers and its own compiler headers; any finding fails.
tidy_windows() {
  local dir="$1" target=x86_64-w64-mingw32
  local args=(--extra-arg-before=--target=$target --extra-arg=-nostdinc++)
  local include
  while IFS= read -r include; do
    args+=("--extra-arg=-isystem$include")
  done < <("$target-g++-posix" -E -x c++ - -v </dev/null 2>&1 |
    sed -n '/^#include <...> search starts here/,/^End of search list/{s/^ //p}' |
    grep '/c++')
  args+=("--extra-arg=-isystem/usr/$target/include")
  product_sources "$dir" '_win32\.cpp$' | tidy_sources "$dir" "${args[@]}"
}

# Windows: Qt, OpenSSL and libpq for Windows from Debian's source (built
# once, about 16, 3 and 6 minutes on two idle cores, then cached), the programs and the installer
# (scripts/build-windows.sh), then under wine the core's and the Windows
# layer's tests, TComm on a pty seen as a COM port, kx-tftpd.exe on loopback,
# a whole unit with the Linux kx-unit-sim (in a test window, and through
# kx-station.exe operated on a private X server, once recording to a line
# database on a private PostgreSQL cluster), and the installer installed, run
# and removed.
run_windows() {
  local linux="$root/build-plain"
  echo "=== windows: the Linux kx-unit-sim ==="
  if [ ! -f "$linux/build.ninja" ]; then
    cmake -S "$root" -B "$linux" -G Ninja "${ci_flags[@]}" -DKX_SANITIZE= -DKX_BUILD_BENCH=ON
  fi
  cmake --build "$linux" -j "$jobs" --target kx-unit-sim
  echo "=== windows build ==="
  KX_UNIT_SIM="$linux/bin/kx-unit-sim" bash "$root/scripts/build-windows.sh" "$root/build-windows"
  echo "=== windows tidy ==="
  tidy_windows "$root/build-windows"
  echo "=== windows tests (wine) ==="
  # Only the tests tests/windows/retries.txt names, each with its reason, run
  # once more after a failure, and only those tests/windows/skips.txt names
  # may skip; the summary prints each. The first run's output is printed
  # either way; the Linux stages run the same tests with no second chance.
  run_ctest windows "$root/build-windows" --retries "$root/tests/windows/retries.txt" \
    --skips "$root/tests/windows/skips.txt" -- --output-on-failure -j "$jobs" --timeout 600
  echo "=== windows installer (wine) ==="
  bash "$root/scripts/check-windows-installer.sh" "$root/build-windows"
}

builds=("${@:-lint plain uboot asan tsan fuzz package windows}")
for b in ${builds[*]}; do
  stage_start=$SECONDS
  case "$b" in
    lint) run_lint ;;
    plain) run_build plain "" ON ;;
    asan) run_build asan address OFF ;;
    uboot) run_uboot ;;
    tsan) run_build tsan thread OFF ;;
    fuzz) run_fuzz ;;
    package) run_package ;;
    windows) run_windows ;;
    *) echo "unknown build: $b (lint, plain, uboot, asan, tsan, fuzz, package or windows)" >&2; exit 2 ;;
  esac
  echo "=== $b stage took $((SECONDS - stage_start)) s ==="
done
echo "=== all tests passed ==="
