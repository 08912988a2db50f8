#!/usr/bin/env bash
# The real target: cross-builds vexa.dll for 32-bit Windows with mingw-w64,
# checks that it exports exactly the API's functions and needs no MinGW
# DLL, then decodes streams made with ffmpeg under wine through a host
# program that loads the DLL at run time, on both computation paths, and
# compares the PCM with the Linux build's vexadec. Runs headless.
#   scripts/windows_test.sh [WORK_DIR]   (default: build-windows)
# Installs mingw-w64 and wine when missing (needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-$root/build-windows}
mkdir -p "$work"
jobs=$(nproc)

# ---- Tools -------------------------------------------------------------------
need_install=()
command -v i686-w64-mingw32-g++-posix >/dev/null || need_install+=(g++-mingw-w64-i686-posix)
if ! command -v wine >/dev/null || ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok"; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  need_install+=(wine wine32)
fi
if [ ${#need_install[@]} -gt 0 ]; then
  echo "=== installing ${need_install[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_install[@]}" >/dev/null
fi

# ---- Builds --------------------------------------------------------------------
echo "=== cross build (i686-w64-mingw32)"
cmake -S "$root" -B "$work/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
  -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_CLI=OFF -DVEXA_WERROR=ON >/dev/null
cmake --build "$work/win" -j "$jobs" >/dev/null
dll="$work/win/src/vexa.dll"
host="$work/win/tests/windows/dll_test.exe"
cp "$dll" "$(dirname "$host")/"

echo "=== Linux build of vexadec"
cmake -S "$root" -B "$work/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/linux" -j "$jobs" --target vexadec >/dev/null
vexadec="$work/linux/cli/vexadec"

# ---- The DLL's interface -------------------------------------------------------
echo "=== exports and imports of vexa.dll"
objdump=i686-w64-mingw32-objdump
"$objdump" -f "$dll" | grep -q "file format pei-i386" || { echo "vexa.dll is not a 32-bit x86 DLL" >&2; exit 1; }
"$objdump" -p "$dll" > "$work/vexa.dll.txt"
# The names in the export name table ("[   0] vexaInit" lines, not the RVA lines).
exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/vexa.dll.txt" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_][A-Za-z0-9_]*\)$/\1/p' | sort)
declared=$(sed -n 's/^VEXA_API int32_t \([A-Za-z0-9_]*\)(.*/\1/p' "$root/include/vexa/vexa.h" | sort)
listed=$(sed -n 's/^[[:space:]]\{1,\}\(vexa[A-Za-z0-9]*\)[[:space:]]*$/\1/p' "$root/src/vexa.def" | sort)
if [ "$(echo "$declared" | wc -l)" -ne 12 ] || [ "$exported" != "$declared" ] || [ "$listed" != "$declared" ]; then
  echo "exports differ from the API:" >&2
  diff <(echo "$declared") <(echo "$exported") >&2 || true
  diff <(echo "$declared") <(echo "$listed") >&2 || true
  exit 1
fi
echo "exports: the 12 functions of vexa.h, plain names"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/vexa.dll.txt" | sort -u | tr '\n' ' ')
echo "imports: $imports"
for d in $imports; do
  case "${d,,}" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
    *) echo "vexa.dll needs $d (runtime not linked in)" >&2; exit 1 ;;
  esac
done

# ---- Streams ------------------------------------------------------------------------
echo "=== test streams (ffmpeg)"
streams="$work/streams"
mkdir -p "$streams"
encode() {  # name, lavfi source, channels, rate, bitrate
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$2" -ac "$3" -ar "$4" \
    -c:a aac -b:a "$5" -fflags +bitexact -flags:a +bitexact -f adts "$streams/$1.aac"
}
# Tones with noise (noise substitution, stereo tools), stereo 44.1 kHz.
encode stereo "aevalsrc=exprs='0.3*sin(2*PI*440*t)+0.08*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.2*sin(2*PI*440*t)+0.08*(random(1)-0.5)':s=44100:d=3" 2 44100 128k
# Bursts (short windows, TNS), mono 22.05 kHz.
encode mono "aevalsrc=exprs='0.6*sin(2*PI*1000*t)*lt(mod(t\,0.25)\,0.03)+0.05*sin(2*PI*150*t)':s=22050:d=3" 1 22050 48k
# Six tones, 5.1 at 48 kHz.
encode surround "aevalsrc=exprs='0.2*sin(2*PI*300*t)|0.2*sin(2*PI*500*t)|0.2*sin(2*PI*700*t)|0.2*sin(2*PI*60*t)|0.2*sin(2*PI*900*t)|0.2*sin(2*PI*1100*t)':s=48000:d=2:c=5.1" 6 48000 256k
cp "$root/samples/sample.aac" "$streams/sample.aac"

# ---- Wine -------------------------------------------------------------------------------
echo "=== wine prefix"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
wineserver -w

# ---- Decode and compare -------------------------------------------------------------------
# Tolerance: 1 LSB of the output width. Both builds round floats the same
# way (SSE arithmetic, no contraction), so the PCM is expected to be
# identical; the one LSB leaves room for libm's pow and sin, which may
# differ in their last bit between glibc and msvcrt and move a sample
# across a rounding boundary. The comparison says which it was.
out="$work/pcm"
mkdir -p "$out"
failed=0
run_case() {  # stream, tolerance, options (dll_test form: --scalar, --bits N, --downmix N)
  local stream=$1 tolerance=$2; shift 2
  local name bits=16 downmix=0 cli=(-q --raw-pcm) args=("$@")
  name="$stream$(printf '%s' "${args[*]:-}" | tr -d ' -')"
  for ((i = 0; i < ${#args[@]}; ++i)); do
    case "${args[i]}" in
      --scalar) cli+=(--scalar) ;;
      --bits) bits=${args[i + 1]}; cli+=(-b "$bits") ;;
      --downmix) downmix=${args[i + 1]}; cli+=(--downmix "$([ "$downmix" = 1 ] && echo mono || echo stereo)") ;;
    esac
  done
  # vexadec puts known layouts into WAV order; the DLL host keeps the
  # decoder's order, so ask vexadec for that order.
  if [ "$stream" = surround ] && [ "$downmix" = 0 ]; then cli+=(--map 0,1,2,3,4,5); fi
  "$vexadec" "${cli[@]}" "$streams/$stream.aac" "$out/$name.linux.pcm"
  wine "$host" "$(winepath -w "$(dirname "$host")/vexa.dll")" "$streams/$stream.aac" "$out/$name.win.pcm" "$@" >/dev/null
  printf '%-28s ' "$name:"
  python3 "$root/tests/windows/compare_pcm.py" "$out/$name.linux.pcm" "$out/$name.win.pcm" "$bits" "$tolerance" || failed=1
}
echo "=== decode under wine, compare with Linux vexadec"
for stream in sample stereo mono surround; do
  run_case "$stream" 1
  run_case "$stream" 1 --scalar
done
run_case stereo 1 --bits 24
run_case mono 1 --scalar --bits 20
run_case surround 1 --downmix 2
run_case surround 1 --scalar --downmix 1

wineserver -w  # let the wine server end before we do
if [ "$failed" -ne 0 ]; then
  echo "windows test FAILED" >&2
  exit 1
fi
echo "windows test passed"
