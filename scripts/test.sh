#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what is missing (as root,
# Debian packages), then builds and runs the tests in a release build and in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

"$root/scripts/install_deps.sh"

echo "=== generated tables"
bash "$root/scripts/check_tables.sh"
echo "=== formatting"
bash "$root/scripts/check_format.sh"

run_suite() {  # name, cmake options...
  local name=$1; shift
  local dir="$root/build-ci/$name"
  echo "=== $name build"
  cmake -S "$root" -B "$dir" -G Ninja -DVEXA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $name tests"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

# The benchmarks are built (never timed) so that they keep compiling.
run_suite release -DCMAKE_BUILD_TYPE=Release -DVEXA_BUILD_BENCH=ON
run_suite sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address,undefined \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
echo "=== thread test under ThreadSanitizer"
tsan="$root/build-ci/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DVEXA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXA_SANITIZE=thread -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEXA_BUILD_CLI=OFF >/dev/null
cmake --build "$tsan" --target vexa_tests -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/vexa_tests" --gtest_filter='Threads.*'

echo "=== fuzzers (bounded)"
bash "$root/scripts/run_fuzzers.sh" "${VEXA_FUZZ_SECONDS:-180}"

echo "=== package test"
bash "$root/scripts/package_test.sh" "$root/build-ci/package"
echo "=== README commands (fresh clone: quick start, Windows build, SDK archive, install)"
bash "$root/scripts/readme_commands.sh" "$root/build-ci/readme"
echo "=== windows test (i686 build under wine)"
bash "$root/scripts/windows_test.sh" "$root/build-ci/windows" \
  --cross-build "$root/build-ci/readme/clone/build-win" --linux-build "$root/build-ci/release"
echo "=== aarch64 test (cross build, tests under qemu-aarch64)"
bash "$root/scripts/aarch64_test.sh" "$root/build-ci/aarch64"
echo "=== all suites passed"
