#!/usr/bin/env bash
# The installed package as a user gets it: builds vexa, installs it into a
# temporary prefix, then builds a small C program against the installation
# with CMake (find_package: vexa::vexa and vexa::vexa_static) and with
# pkg-config (shared, and fully static with --static: examples/decode_file.c
# on the sample), and runs each. Also runs the installed vexadec.
#   scripts/package_test.sh [WORK_DIR]   (default: build-package, removed first)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-$root/build-package}
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

if ! command -v pkg-config >/dev/null; then
  echo "installing pkg-config"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq pkg-config >/dev/null
fi

echo "=== build and install into $prefix"
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null
version=$(sed -n 's/^project(vexa VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# The consumer: set up a decoder, read the sizes the API documents, and
# turn the default program configuration into bytes and back.
consumer="$work/consumer"
mkdir -p "$consumer"
cat > "$consumer/consumer.c" <<'C'
#include <stdio.h>
#include <vexa/vexa.h>

int main(void) {
    DecoderInstance *dec = NULL;
    int32_t channels = 2, bits = 16, rate = 44100, adif = 0, adts = 0;
    int32_t sizes[4] = {0, 0, 0, 0};
    uint8_t pce[VEXA_PCE_BIN_ROOM];
    int32_t pce_length = 0;
    int32_t r = vexaCreateInstance(&dec);
    if (r == 0) r = vexaInit(dec, &channels, &bits, &rate, &adif, &adts, NULL, 0, 0, 1, 0, 0, NULL);
    if (r == 0) r = vexaGetInfo(dec, &sizes[0], &sizes[1], &sizes[2], &sizes[3]);
    if (r == 0) r = vexaGetPCEBin(dec, pce, &pce_length);
    if (r == 0) r = vexaSetPCEBin(dec, pce, &pce_length);
    if (dec) vexaReleaseInstance(&dec);
    if (r != 0) {
        printf("failed: %s\n", vexa_result_name(r));
        return 1;
    }
    if (sizes[0] != 6144 || sizes[1] != 4096 || sizes[2] != 1536 || sizes[3] != 4096) {
        printf("unexpected sizes %d %d %d %d\n", sizes[0], sizes[1], sizes[2], sizes[3]);
        return 1;
    }
    printf("consumer ok\n");
    return 0;
}
C
cat > "$consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(vexa_consumer C)
find_package(vexa $version EXACT REQUIRED CONFIG)
add_executable(consumer_shared consumer.c)
target_link_libraries(consumer_shared PRIVATE vexa::vexa)
add_executable(consumer_static consumer.c)
target_link_libraries(consumer_static PRIVATE vexa::vexa_static)
CMAKE

echo "=== CMake consumer (find_package vexa $version)"
cmake -S "$consumer" -B "$consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer/build" >/dev/null
"$consumer/build/consumer_shared"
"$consumer/build/consumer_static"
if ldd "$consumer/build/consumer_static" | grep -q libvexa; then
  echo "consumer_static depends on the shared library" >&2
  exit 1
fi
ldd "$consumer/build/consumer_shared" | grep -q "$prefix/.*libvexa.so" || {
  echo "consumer_shared does not use the installed libvexa.so" >&2
  exit 1
}

echo "=== pkg-config consumer"
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name vexa.pc)")"
[ "$(pkg-config --modversion vexa)" = "$version" ] || {
  echo "vexa.pc says version $(pkg-config --modversion vexa), the project $version" >&2
  exit 1
}
libdir=$(pkg-config --variable=libdir vexa)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$consumer/consumer_pc" "$consumer/consumer.c" \
  $(pkg-config --cflags --libs vexa) -Wl,-rpath,"$libdir"
"$consumer/consumer_pc"

echo "=== static pkg-config consumer (examples/decode_file.c, linked with -static)"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -static -o "$consumer/decode_file_static" "$root/examples/decode_file.c" \
  $(pkg-config --static --cflags --libs vexa)
if ldd "$consumer/decode_file_static" >/dev/null 2>&1; then
  echo "decode_file_static is not a static executable" >&2
  exit 1
fi
"$consumer/decode_file_static" "$root/samples/sample.aac" "$consumer/sample.pcm"
[ -s "$consumer/sample.pcm" ] || { echo "decode_file_static wrote no PCM" >&2; exit 1; }

echo "=== installed vexadec"
[ "$("$prefix/bin/vexadec" --version)" = "vexadec $version" ] || {
  echo "installed vexadec reports '$("$prefix/bin/vexadec" --version)'" >&2
  exit 1
}
"$prefix/bin/vexadec" -q --info "$root/samples/sample.aac"
echo "package test passed"
