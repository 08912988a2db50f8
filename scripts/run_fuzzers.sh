#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzzers/,
# makes the seed corpora and runs each target; SECONDS is the total time,
# shared between the targets (the decoder three fifths, vexadec's input
# layer a quarter, the PCE functions the rest). Inputs of
# fuzz/regressions/ join the seeds. A crash or contract failure is copied
# to fuzz/regressions/<target>/ and the script fails.
# Usage: run_fuzzers.sh SECONDS   (FUZZ_JOBS: parallel workers, default
# the core count up to 2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
total=$1
cores=$(nproc 2>/dev/null || echo 2)
jobs=${FUZZ_JOBS:-$(( cores < 2 ? cores : 2 ))}
build="$root/build-fuzzers"

echo "=== fuzzers build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEXA_WERROR=ON \
  -DVEXA_SANITIZE=address,undefined -DVEXA_BUILD_FUZZERS=ON \
  -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_CLI=OFF >/dev/null
cmake --build "$build" --target decoder_fuzzer pce_fuzzer input_fuzzer -j "$cores"

echo "=== seeds"
rm -rf "$build/seeds"
bash "$root/scripts/make_fuzz_seeds.sh" "$build/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
run_target() {  # target seconds max_len [extra options]
  local target=$1 seconds=$2 max_len=$3; shift 3
  local corpus="$build/corpus/$target" artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$root/fuzz/regressions/$target"
  rm -f "$artifacts"/*
  cp "$build/seeds/$target"/* "$corpus"/
  cp "$root/fuzz/regressions/$target"/* "$corpus"/ 2>/dev/null || true
  echo "=== $target: ${seconds}s, $jobs workers"
  (cd "$build" && "$build/fuzz/$target" -jobs="$jobs" -workers="$jobs" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" \
      > "$build/$target.log" 2>&1) || true
  # One log per job (fuzz-N.log): their last status lines and final stats.
  for log in "$build"/fuzz-*.log; do
    [ -f "$log" ] || continue
    { grep -E " cov: " "$log" | tail -1
      grep -E "stat::number_of_executed_units|runtime error|ERROR|contract broken" "$log" | tail -3
    } || true
    mv "$log" "$build/$target.$(basename "$log")"
  done
  local found=0
  for crash in "$artifacts"/*; do
    [ -f "$crash" ] || continue
    found=1
    local name
    name=$(basename "$crash")
    cp "$crash" "$root/fuzz/regressions/$target/$name"
    echo "$target: $name kept in fuzz/regressions/$target/" >&2
  done
  if [ $found -ne 0 ]; then
    status=1
    echo "=== $target FAILED (logs in $build)" >&2
  fi
}

decoder_time=$(( total * 3 / 5 ))
[ "$decoder_time" -lt 1 ] && decoder_time=1
input_time=$(( total / 4 ))
[ "$input_time" -lt 1 ] && input_time=1
pce_time=$(( total - decoder_time - input_time ))
[ "$pce_time" -lt 1 ] && pce_time=1
run_target decoder_fuzzer "$decoder_time" 8192 -dict="$root/fuzz/aac.dict"
run_target input_fuzzer "$input_time" 32768
run_target pce_fuzzer "$pce_time" 1024

[ $status -eq 0 ] && echo "=== fuzzers passed"
exit $status
