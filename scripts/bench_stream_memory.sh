#!/usr/bin/env bash
# Peak memory of vexadec decoding from a pipe to a pipe, for a stream and
# for the same stream ten times as long, in each streamed container (ADTS,
# LOAS/LATM, MPEG-TS): the figures should stay flat. Also for an M4A, from
# a pipe (read whole: its index may follow the media) and from the file
# (read box by box, each sample where it lies).
#   scripts/bench_stream_memory.sh VEXADEC [SECONDS]   (default 60 s)
set -euo pipefail
vexadec=${1:?usage: bench_stream_memory.sh VEXADEC [SECONDS]}
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
ff -f lavfi -i "aevalsrc=exprs='0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)':s=44100:d=$seconds" \
  -c:a aac -b:a 128k "$work/one.m4a"
ff -i "$work/one.m4a" -c:a copy -f adts "$work/one.aac"
for i in $(seq 10); do cat "$work/one.aac"; done >"$work/ten.aac"
ff -i "$work/one.aac" -c:a copy -f latm "$work/one.latm"
ff -i "$work/ten.aac" -c:a copy -f latm "$work/ten.latm"
ff -i "$work/one.aac" -c:a copy -f mpegts "$work/one.ts"
ff -i "$work/ten.aac" -c:a copy -f mpegts "$work/ten.ts"
ff -i "$work/ten.aac" -c:a copy "$work/ten.m4a"
printf '%-8s %12s %12s %12s %12s\n' form "input 1x" "peak RSS 1x" "input 10x" "peak RSS 10x"
for form in aac latm ts m4a; do
  row=()
  for n in one ten; do
    size=$(stat -c %s "$work/$n.$form")
    rss=$( { cat "$work/$n.$form" | /usr/bin/time -f %M "$vexadec" -q - - >/dev/null; } 2>&1 | tail -1)
    row+=("$((size / 1024)) KiB" "$rss KiB")
  done
  printf '%-8s %12s %12s %12s %12s\n' "$form" "${row[@]}"
done
row=()
for n in one ten; do
  rss=$( { /usr/bin/time -f %M "$vexadec" -q "$work/$n.m4a" - >/dev/null; } 2>&1 | tail -1)
  row+=("$(( $(stat -c %s "$work/$n.m4a") / 1024 )) KiB" "$rss KiB")
done
printf '%-8s %12s %12s %12s %12s\n' "m4a file" "${row[@]}"
