#!/usr/bin/env bash
# Instruction count of decoding one fixed stream with vexadec under
# callgrind: a figure that load on the machine does not disturb, to compare
# the effect of each change. Prints the total Ir (instructions executed,
# process start and WAV writing included) and, with --top, the functions
# that cost most.
#   scripts/callgrind_count.sh [--top] [--scalar] VEXADEC [STREAM]
# STREAM defaults to tests/data/digest/stereo44.aac (committed, two seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
top=0
opts=()
while [ $# -gt 0 ]; do
  case $1 in
    --top) top=1; shift ;;
    --scalar) opts+=(--scalar); shift ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--top] [--scalar] VEXADEC [STREAM]" >&2
  exit 2
fi
vexadec=$1
stream=${2:-tests/data/digest/stereo44.aac}
command -v valgrind >/dev/null || { echo "callgrind_count: valgrind not found" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$vexadec" -q "${opts[@]}" "$stream" /dev/null \
  2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | { read -r ir; echo "Ir $ir $(basename "$stream") ${opts[*]}"; }
if [ $top = 1 ]; then
  callgrind_annotate "$out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -E 's/ \[[^]]*\]$//' | sed -n '1,16p'  # reads to the end: no broken pipe under pipefail
fi
