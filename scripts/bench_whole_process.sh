#!/usr/bin/env bash
# Whole-process comparison in one run: vexadec against ffmpeg -threads 1
# (s16 output) and faad -w on the benchmark streams, interleaved, pinned to
# one core (bench/whole_process.py prints the table).
#   scripts/bench_whole_process.sh BUILD_DIR [RUNS] [CORE]
# The streams are those of the build (made by make_bench_streams.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR [RUNS] [CORE]" >&2
  exit 2
fi
build=$1
runs=${2:-15}
core=${3:-2}
streams="$build/bench_streams"
scripts/make_bench_streams.sh "$streams" >/dev/null
cmake --build "$build" --target vexadec >/dev/null
python3 bench/whole_process.py --vexadec "$build/cli/vexadec" --streams "$streams" \
  --runs "$runs" --cpu "$core"
