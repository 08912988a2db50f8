#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is
# missing (needs root; apt-get update first).
set -euo pipefail
# The Windows cross build (the README's commands build it) needs mingw-w64
# and llvm (llvm-dlltool for the SDK's vexa.lib); wine comes with the
# Windows test stage.
packages=(cmake ninja-build g++ clang libgtest-dev googletest libbenchmark-dev python3 ffmpeg faad
  pkg-config libavcodec-dev libswresample-dev libfaad-dev valgrind time
  g++-mingw-w64-i686-posix llvm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: install these packages first: ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
