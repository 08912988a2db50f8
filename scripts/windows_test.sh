#!/usr/bin/env bash
# The real target: the i686 Windows build (vexa.dll, vexadec.exe, the test
# programs, the SDK archive) checked and run under wine, headless:
#   - vexa.dll exports exactly the API's twelve functions under plain names;
#     vexa.dll and vexadec.exe import only KERNEL32 and msvcrt (and vexadec
#     vexa.dll);
#   - the unit tests, the CLI's tests (also its end-to-end and container
#     scripts), the examples and the corpus oracle tests run under wine (one
#     run per test program; the streams and references come from the Linux
#     side, since ffmpeg and faad cannot be started from wine);
#   - vexadec.exe on the corpus, both computation paths, 16, 20 and 24 bits,
#     gives the same WAV files as the Linux vexadec (per file in the log);
#     the DLL loaded with LoadLibrary from a 4-byte aligned stack gives the
#     same PCM; non-ASCII file names and quoted arguments work;
#   - the SDK archive, unpacked in a clean folder, builds a C host with
#     i686-w64-mingw32-gcc from what it holds alone, which runs under wine;
#     lib/vexa.lib holds the decorated import names, and a host compiled in
#     MSVC's ABI links against it with lld-link and runs.
#
#   scripts/windows_test.sh [WORK_DIR] [--cross-build DIR] [--linux-build DIR]
# WORK_DIR (default build-windows) holds what this script makes. With
# --cross-build an existing cross build is used (CI passes the one the
# README commands made) instead of building WORK_DIR/win; with
# --linux-build an existing Linux release build (vexadec, vexa_tests,
# vexa_corpus_tests and its corpus) instead of building WORK_DIR/linux.
# Installs mingw-w64, wine, llvm, clang and lld when missing (needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$root/build-windows
win=""
linux=""
while [ $# -gt 0 ]; do
  case $1 in
    --cross-build) win=$(readlink -f "$2"); shift 2 ;;
    --linux-build) linux=$(readlink -f "$2"); shift 2 ;;
    *) work=$1; shift ;;
  esac
done
mkdir -p "$work"
work=$(readlink -f "$work")
jobs=$(nproc)
stage_start=$SECONDS
stage() {  # prints the time the previous stage took
  local now=$SECONDS
  [ -n "${stage_name:-}" ] && echo "    ($stage_name: $((now - stage_start)) s)"
  stage_name=$1
  stage_start=$now
  echo "=== $1"
}

# ---- Tools ------------------------------------------------------------------------
need_install=()
command -v i686-w64-mingw32-g++-posix >/dev/null || need_install+=(g++-mingw-w64-i686-posix)
command -v llvm-dlltool >/dev/null && command -v llvm-nm >/dev/null || need_install+=(llvm)
command -v clang >/dev/null || need_install+=(clang)
command -v lld-link >/dev/null || need_install+=(lld)
if ! command -v wine >/dev/null || ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok"; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  need_install+=(wine wine32)
fi
if [ ${#need_install[@]} -gt 0 ]; then
  echo "=== installing ${need_install[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_install[@]}" >/dev/null
fi

# ---- Builds ------------------------------------------------------------------------
if [ -z "$win" ]; then
  stage "cross build (i686-w64-mingw32): library, vexadec.exe, tests"
  win=$work/win
  cmake -S "$root" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" -DVEXA_WERROR=ON >/dev/null
  cmake --build "$win" -j "$jobs" >/dev/null
else
  stage "cross build: $win (made before)"
fi
bin=$win/bin
for f in vexa.dll vexadec.exe vexa_tests.exe vexadec_tests.exe vexa_corpus_tests.exe dll_test.exe; do
  [ -f "$bin/$f" ] || { echo "the cross build has no bin/$f" >&2; exit 1; }
done
stage "SDK archive (cpack)"
cmake --build "$win" --target package >/dev/null
version=$(sed -n 's/^project(vexa VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
zip=$win/vexa-$version-win32.zip
[ -f "$zip" ] || { echo "no $zip" >&2; exit 1; }

if [ -z "$linux" ]; then
  stage "Linux build (vexadec, vexa_tests, vexa_corpus_tests)"
  linux=$work/linux
  cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$linux" -j "$jobs" --target vexadec vexa_tests vexa_corpus_tests >/dev/null
else
  stage "Linux build: $linux (made before)"
fi
vexadec=$linux/cli/vexadec
corpus=$linux/corpus
bash "$root/scripts/make_corpus.sh" "$corpus" >/dev/null

# ---- Interfaces of the binaries -----------------------------------------------------
stage "exports and imports"
dll=$bin/vexa.dll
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
echo "vexa.dll exports the 12 functions of vexa.h, plain names"
check_imports() {  # binary, allowed DLLs...
  local file=$1 imports d; shift
  imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
  echo "$(basename "$file") imports: $imports"
  for d in $imports; do
    case " $* " in
      *" ${d,,} "*) ;;
      *) echo "$(basename "$file") needs $d" >&2; exit 1 ;;
    esac
  done
}
check_imports "$dll" kernel32.dll msvcrt.dll
check_imports "$bin/vexadec.exe" kernel32.dll msvcrt.dll vexa.dll

# ---- Wine ---------------------------------------------------------------------------
stage "wine prefix"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
wineserver -w
# One server for all the runs below: starting it per program costs seconds.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

# ---- Test programs under wine ---------------------------------------------------------
stage "Linux side: the test streams and the crafted streams' references"
# The unit tests' ffmpeg streams, and the reference decodes of the crafted
# streams, made by the Linux build and read by the Windows build.
export VEXA_TEST_STREAMS=$work/test-streams VEXA_REFERENCE_CACHE=$work/reference-cache
"$linux/tests/vexa_tests" --gtest_brief=1 \
  --gtest_filter='Threads.*:Streams/DamagedStream.EmptyInputSilencesUntilReset/*' >/dev/null
VEXA_CORPUS_DIR=$corpus "$linux/tests/vexa_corpus_tests" --gtest_brief=1 --gtest_filter='Crafted*' >/dev/null

# Each program once: every test inside decodes on both computation paths
# where the path matters (scalar and SSE, and the AVX variants this
# processor has).
run_tests() {  # name, program, environment...
  local name=$1 program=$2 log; shift 2
  log=$work/$name.log
  local start=$SECONDS
  if env "$@" wine "$program" --gtest_brief=1 > "$log" 2>&1; then
    echo "$name: $(grep -E '^\[  PASSED  \]' "$log" | tr -s ' ') $(grep -cE '^\[  SKIPPED \] [A-Za-z]' "$log" || true) skipped ($((SECONDS - start)) s)"
    grep -E '^\[  SKIPPED \] [A-Za-z]' "$log" | sed 's/^/    /' || true
    # What the tests say about this platform's libm and the like.
    grep -E '^note:' "$log" | sort -u | sed 's/^/    /' || true
  else
    echo "$name FAILED under wine:" >&2
    grep -E 'FAILED|Failure|error' "$log" | head -40 >&2
    exit 1
  fi
}
stage "unit tests under wine"
run_tests vexa_tests "$bin/vexa_tests.exe"
run_tests vexadec_tests "$bin/vexadec_tests.exe"
stage "corpus oracle tests under wine"
run_tests vexa_corpus_tests "$bin/vexa_corpus_tests.exe" VEXA_CORPUS_DIR="$corpus"

stage "vexadec's script tests and the examples, the .exe programs under wine"
# The examples' script runs a program by its path: each .exe gets a small
# launcher.
wrappers=$work/wrappers
mkdir -p "$wrappers"
for program in vexadec decode_file decode_chunks; do
  [ -f "$bin/$program.exe" ] || { echo "the cross build has no bin/$program.exe" >&2; exit 1; }
  printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$bin/$program.exe" > "$wrappers/$program"
  chmod +x "$wrappers/$program"
done
container_streams=$linux/cli/tests/container_streams
bash "$root/scripts/make_container_streams.sh" "$container_streams" >/dev/null
run_script() {  # name, script, arguments...
  local name=$1 log=$work/$1.log start=$SECONDS; shift
  if python3 "$@" > "$log" 2>&1; then
    echo "$name: $(grep -c '^PASS' "$log") checks passed ($((SECONDS - start)) s)"
  else
    echo "$name FAILED with the Windows programs:" >&2
    grep -E '^FAIL|Error|error' "$log" | head -40 >&2
    exit 1
  fi
}
# These two take the emulator, and leave out what wine cannot show (the
# identity of a redirected standard input, POSIX signals).
run_script end_to_end "$root/cli/tests/end_to_end.py" "$bin/vexadec.exe" "$work/end_to_end" wine
run_script containers "$root/cli/tests/containers.py" "$bin/vexadec.exe" "$container_streams" \
  "$work/containers" wine
run_script examples "$root/tests/examples_test.py" "$wrappers/decode_file" "$wrappers/decode_chunks" \
  "$root/samples/sample.aac" "$work/examples" "$wrappers/vexadec"

# ---- vexadec.exe against the Linux vexadec on the corpus ------------------------------
stage "vexadec.exe and Linux vexadec on the corpus (16, 20, 24 bits; both paths)"
out=$work/wav
rm -rf "$out"
mkdir -p "$out"
list=$work/wav-pairs.txt
: > "$list"
streams=$(sed -n 's/^\([^#][^ ]*\) .*/\1/p' "$corpus/manifest.txt")
for s in $streams; do
  for variant in "16" "16 --scalar" "20" "24" "24 --scalar"; do
    read -r bits path_option <<< "$variant"
    name="$s-$bits${path_option:+-scalar}"
    "$vexadec" -q -y -b "$bits" $path_option "$corpus/$s.aac" "$out/$name.linux.wav"
    wine "$bin/vexadec.exe" -q -y -b "$bits" $path_option "$corpus/$s.aac" "$out/$name.win.wav"
    echo "$name $out/$name.linux.wav $out/$name.win.wav" >> "$list"
  done
done
python3 "$root/tests/windows/compare_wavs.py" "$list" | tee "$work/wav-compare.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "vexadec.exe differs from vexadec" >&2; exit 1; }

stage "vexa.dll through LoadLibrary from a 4-byte aligned stack"
# The host keeps the decoder's channel order; vexadec is asked for it.
failed=0
dll_windows_path=$(winepath -w "$dll")
while read -r s _ channels _; do
  [ "${s:0:1}" = "#" ] && continue
  for path_option in "" --scalar; do
    "$vexadec" -q -y --raw-pcm $path_option --map "$(seq -s, 0 $((channels - 1)))" "$corpus/$s.aac" "$out/$s.dll.linux.pcm"
    wine "$bin/dll_test.exe" "$dll_windows_path" "$corpus/$s.aac" "$out/$s.dll.win.pcm" $path_option >/dev/null
    printf '%-40s ' "$s${path_option:+ scalar}:"
    if cmp -s "$out/$s.dll.linux.pcm" "$out/$s.dll.win.pcm"; then
      echo "identical, $(($(stat -c %s "$out/$s.dll.win.pcm") / 2)) samples"
    else
      python3 "$root/tests/windows/compare_pcm.py" "$out/$s.dll.linux.pcm" "$out/$s.dll.win.pcm" 16 1 || failed=1
    fi
  done
done < "$corpus/manifest.txt"
[ $failed -eq 0 ] || { echo "the DLL host differs" >&2; exit 1; }

stage "file names and arguments"
names=$work/names
rm -rf "$names"
mkdir -p "$names"
cp "$root/samples/sample.aac" "$names/tëst ☃ 日本.aac"
"$vexadec" -q -y "$root/samples/sample.aac" "$names/linux.wav"
wine "$bin/vexadec.exe" -q -y "$names/tëst ☃ 日本.aac" "$names/ünï ☃ 日本.wav"
cmp "$names/linux.wav" "$names/ünï ☃ 日本.wav"
wine "$bin/vexadec.exe" -q -y - - < "$root/samples/sample.aac" > "$names/piped.wav"
cmp <(tail -c +45 "$names/linux.wav") <(tail -c +45 "$names/piped.wav")
echo "non-ASCII input and output names, and standard input to output: the same bytes"
# The command line as Windows passes it (one string) split as the Linux
# program gets its arguments: quotes, spaces and backslashes.
for arg in 'a b' 'a"b' 'a\"b' 'a\\"b c' 'tail\' 'x\\' '"' 'ünï ☃'; do
  want=$("$vexadec" --map "$arg" x.aac 2>&1 | head -1 || true)
  got=$(wine "$bin/vexadec.exe" --map "$arg" x.aac 2>&1 | head -1 | tr -d '\r' || true)
  [ "$want" = "$got" ] || { echo "argument [$arg]: vexadec.exe says [$got], vexadec [$want]" >&2; exit 1; }
done
echo "arguments with quotes, spaces and backslashes arrive as on Linux"
# Ctrl-C half-way (wine turns SIGINT into the console's Ctrl-C event): the
# temporary output goes, and nothing is left under the output's name.
python3 - "$bin/vexadec.exe" "$root/samples/sample.aac" "$names/stopped.wav" <<'PY'
import os, signal, subprocess, sys, time
exe, sample, out = sys.argv[1:]
data = open(sample, "rb").read()
proc = subprocess.Popen(["wine", exe, "-q", "-", out], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
proc.stdin.write(data[: len(data) // 2])
proc.stdin.flush()
for _ in range(400):
    if os.path.exists(out + ".part") and os.path.getsize(out + ".part") > 0:
        break
    time.sleep(0.05)
seen = os.path.exists(out + ".part")
proc.send_signal(signal.SIGINT)
proc.wait(timeout=60)
left = [n for n in os.listdir(os.path.dirname(out)) if n.startswith("stopped")]
if not seen or left:
    sys.exit(f"Ctrl-C: temporary file seen {seen}, left behind {left}, exit status {proc.returncode}")
print(f"Ctrl-C half-way: the temporary file is removed, nothing is under OUTPUT (exit status {proc.returncode:#x})")
PY

# ---- The SDK archive ---------------------------------------------------------------------
stage "SDK archive in a clean folder"
sdk_work=$work/sdk
rm -rf "$sdk_work"
mkdir -p "$sdk_work"
(cd "$sdk_work" && cmake -E tar xf "$zip")
sdk=$sdk_work/vexa-$version-win32
for f in include/vexa/vexa.h bin/vexa.dll bin/vexadec.exe lib/vexa.def lib/libvexa.dll.a lib/vexa.lib README.txt LICENSE; do
  [ -f "$sdk/$f" ] || { echo "the SDK archive has no $f" >&2; exit 1; }
done
# The decorated names a 32-bit __cdecl import needs, for all twelve.
llvm-nm "$sdk/lib/vexa.lib" > "$sdk_work/vexa.lib.txt" 2>/dev/null
for f in $declared; do
  grep -qE " __imp__$f\$" "$sdk_work/vexa.lib.txt" && grep -qE " _$f\$" "$sdk_work/vexa.lib.txt" ||
    { echo "lib/vexa.lib lacks __imp__$f or _$f" >&2; exit 1; }
done
echo "lib/vexa.lib: __imp__NAME and _NAME for the 12 functions"
host=$sdk_work/host
mkdir -p "$host"
cp "$root/tests/windows/sdk_host.c" "$host/"
cp "$sdk/bin/vexa.dll" "$host/"
cc=(i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -O2 -I "$sdk/include")
# Imports through __imp__ pointers from the MinGW import library; through
# the stubs of Microsoft's format, with __stdcall as the default
# convention, so that only the header's __cdecl makes it link.
"${cc[@]}" -DVEXA_SHARED -o "$host/host_mingw.exe" "$host/sdk_host.c" "$sdk/lib/libvexa.dll.a"
"${cc[@]}" -mrtd -o "$host/host_msvc_lib.exe" "$host/sdk_host.c" "$sdk/lib/vexa.lib"
"${cc[@]}" -mrtd -DVEXA_SHARED -o "$host/host_msvc_lib_imp.exe" "$host/sdk_host.c" "$sdk/lib/vexa.lib"
"$vexadec" -q -y --raw-pcm "$root/samples/sample.aac" "$host/linux.pcm"
for h in host_mingw host_msvc_lib host_msvc_lib_imp; do
  (cd "$host" && wine "./$h.exe" "$root/samples/sample.aac" "$host/$h.pcm" | tr -d '\r' | tr '\n' ' ')
  cmp "$host/linux.pcm" "$host/$h.pcm"
  echo "-> $h.exe: the same PCM as Linux vexadec"
done
wine "$sdk/bin/vexadec.exe" --version | tr -d '\r'
# README.txt's example, as it stands there, on the sample's first frame.
{
  cat <<'C'
#include <stdio.h>
#include <vexa/vexa.h>
int main(int argc, char **argv) {
    static uint8_t frame[8192];
    FILE *f = argc > 1 ? fopen(argv[1], "rb") : NULL;
    int32_t size = f ? (int32_t)fread(frame, 1, sizeof frame, f) : 0;
    if (size < 7) return 2;
    size = ((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5);
    {
C
  tr -d '\r' < "$sdk/README.txt" | sed -n '/^Decoding one ADTS frame/,/vexaReleaseInstance/p' | sed -n 's/^  \(..*\)/\1/p'
  cat <<'C'
    printf("%d channels, %d bytes of PCM\n", (int)ch, (int)written);
    return ch == 2 && written == 4096 ? 0 : 1;
    }
}
C
} > "$host/readme_example.c"
"${cc[@]}" -Wno-unused-variable -DVEXA_SHARED -o "$host/readme_example.exe" "$host/readme_example.c" "$sdk/lib/libvexa.dll.a"
(cd "$host" && wine ./readme_example.exe "$root/samples/sample.aac" | tr -d '\r' | sed 's/^/README.txt example: /')
# The header as Microsoft's compiler reads it (clang in its MSVC mode,
# /Gz's __stdcall default): the calls still name the __cdecl symbols.
cat > "$host/msvc_calls.c" <<'C'
#include <vexa/vexa.h>
int32_t both(DecoderInstance **d) { return vexaCreateInstance(d) | vexaReleaseInstance(d); }
C
for shared in "" -DVEXA_SHARED; do
  clang --target=i686-pc-windows-msvc -ffreestanding -mrtd -std=c99 -Wall -Wextra -Werror $shared \
    -I "$sdk/include" -c "$host/msvc_calls.c" -o "$host/msvc_calls.obj"
  prefix=$([ -n "$shared" ] && echo __imp__ || echo _)
  for f in vexaCreateInstance vexaReleaseInstance; do
    llvm-nm "$host/msvc_calls.obj" | grep -qE "^ +U $prefix$f\$" ||
      { echo "MSVC-mode object ($shared) does not call $prefix$f:" >&2; llvm-nm "$host/msvc_calls.obj" >&2; exit 1; }
  done
done
echo "vexa.h in MSVC mode with /Gz: calls _vexaNAME and (VEXA_SHARED) __imp__vexaNAME"
# A host as Microsoft's tools make it: MSVC's ABI, linked by lld-link
# (link.exe's rules) against lib/vexa.lib, without any C runtime.
llvm-dlltool -m i386 -k -d "$root/tests/windows/kernel32.def" -l "$host/kernel32.lib"
for shared in "" -DVEXA_SHARED; do
  clang --target=i686-pc-windows-msvc -ffreestanding -O2 -std=c99 -Wall -Wextra -Werror $shared \
    -I "$sdk/include" -c "$root/tests/windows/msvc_host.c" -o "$host/msvc_host.obj"
  lld-link /nologo /entry:start /subsystem:console /nodefaultlib "$host/msvc_host.obj" \
    "$sdk/lib/vexa.lib" "$host/kernel32.lib" /out:"$host/msvc_host.exe"
  (cd "$host" && wine ./msvc_host.exe "$(winepath -w "$root/samples/sample.aac")" | tr -d '\r' |
    sed "s/^/lld-link host${shared:+ ($shared)}: /")
done

stage "done"
echo "windows test passed"
