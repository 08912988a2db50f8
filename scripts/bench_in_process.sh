#!/usr/bin/env bash
# In-process comparison in one run: vexa_decode_bench (vexa's vector and
# scalar paths, libavcodec's aac decoder with threads=1, libfaad) on the
# benchmark streams, repetitions interleaved at random so that load on the
# machine falls on every decoder alike, pinned to one core. Short
# repetitions (0.05 s each, 40 by default) interleave the decoders finely,
# so that a machine whose clock drifts over seconds slows them alike.
# Prints the ratio table (bench/ratio_table.py) and keeps the JSON.
#   scripts/bench_in_process.sh BUILD_DIR [REPETITIONS] [CORE]
# BUILD_DIR is a build configured with -DVEXA_BUILD_BENCH=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR [REPETITIONS] [CORE]" >&2
  exit 2
fi
build=$1
reps=${2:-40}
core=${3:-2}
cmake --build "$build" --target vexa_decode_bench >/dev/null
json="$build/bench_in_process.json"
taskset -c "$core" "$build/bench/vexa_decode_bench" \
  --benchmark_filter='^decode/' \
  --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.05 \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 bench/ratio_table.py "$json"
echo "(JSON in $json)"
