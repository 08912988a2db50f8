#!/usr/bin/env bash
# The portable scalar build on 64-bit ARM: cross-built with Debian's
# g++-aarch64-linux-gnu (GoogleTest from its sources in /usr/src/googletest)
# and tested under qemu-aarch64, every test of the library, the corpus
# oracle test and the CLI's. Only the scalar kernels exist there, so this
# compiles and runs the portable branches that x86 builds never take.
#   scripts/aarch64_test.sh [WORK_DIR]   (default: build-aarch64)
# Installs the cross compiler, qemu-user and the googletest sources when
# missing (needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-$root/build-aarch64}
jobs=$(nproc)

need_install=()
command -v aarch64-linux-gnu-g++ >/dev/null || need_install+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || need_install+=(qemu-user)
[ -f /usr/src/googletest/CMakeLists.txt ] || need_install+=(googletest)
if [ ${#need_install[@]} -gt 0 ]; then
  echo "=== installing ${need_install[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_install[@]}" >/dev/null
fi

echo "=== cross build (aarch64-linux-gnu)"
cmake -S "$root" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux.cmake" \
  -DVEXA_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build "$work" -j "$jobs"
# e_machine of the ELF header: 0xB7, AArch64.
[ "$(od -An -tx1 -j18 -N2 "$work/tests/vexa_tests" | tr -d ' ')" = b700 ] ||
  { echo "not an aarch64 build" >&2; exit 1; }

echo "=== tests under qemu-aarch64"
ctest --test-dir "$work" -j "$jobs" --output-on-failure
