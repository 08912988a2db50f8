#!/usr/bin/env bash
# Many streams at once (bench/many_streams_bench.cpp): throughput per
# thread for N = 1, 2, 4, 8 and the core count, one instance per thread,
# against one thread alone, for each stream named (default stereo44 and
# surround51). Prints the machine's load first: other work on the cores
# lowers the figures for large N.
#   scripts/bench_many_streams.sh BUILD_DIR [SECONDS_PER_POINT] [STREAM...]
# BUILD_DIR is a build configured with -DVEXA_BUILD_BENCH=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS_PER_POINT] [STREAM...]" >&2
  exit 2
fi
build=$1
seconds=${2:-2}
shift $(( $# >= 2 ? 2 : 1 ))
streams=("$@")
[ ${#streams[@]} -gt 0 ] || streams=(stereo44 surround51)
cmake --build "$build" --target vexa_many_streams >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
for s in "${streams[@]}"; do
  "$build/bench/vexa_many_streams" "$seconds" "$s"
done
