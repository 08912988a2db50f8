#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what is missing (as root,
# Debian packages), then builds and runs the tests in a release build and in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

"$root/scripts/install_deps.sh"

run_suite() {  # name, cmake options...
  local name=$1; shift
  local dir="$root/build-ci/$name"
  echo "=== $name build"
  cmake -S "$root" -B "$dir" -G Ninja -DVEXA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $name tests"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run_suite release -DCMAKE_BUILD_TYPE=Release
run_suite sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address,undefined \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
echo "=== package test"
bash "$root/scripts/package_test.sh" "$root/build-ci/package"
echo "=== windows test (i686 DLL under wine)"
bash "$root/scripts/windows_test.sh" "$root/build-ci/windows"
echo "=== all suites passed"
