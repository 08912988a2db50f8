#!/usr/bin/env bash
# Makes the container test streams with ffmpeg: for each case one AAC
# encode into M4A, and from it with -c:a copy (the same raw blocks) ADTS,
# ADTS in MPEG-TS, LOAS/LATM, LATM in MPEG-TS, fragmented MP4 (empty moov,
# and DASH), a faststart M4A, 3GP and QuickTime; also a tagged ADTS file, an M4A with an
# ALAC track before its AAC track, and two streams of different formats
# joined together. The CLI tests' fixture runs it.
#   scripts/make_container_streams.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_container_streams.sh OUTDIR}
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# name rate seconds layout bitrate: lengths that are no multiple of 1024
cases=(
  "mono44 44100 1.3 mono 96k"
  "stereo32 32000 2.05 stereo 96k"
  "surround48 48000 1.7 5.1 256k"
  "quad44 44100 0.9 quad 160k"
)
for c in "${cases[@]}"; do
  read -r name rate seconds layout bitrate <<<"$c"
  # A chord with bursts, without noise substitution (its noise differs
  # from decoder to decoder by design).
  ff -f lavfi -i "aevalsrc=exprs='0.3*sin(2*PI*440*t)+0.2*sin(2*PI*1250*t)*lt(mod(t\,0.4)\,0.05)':s=$rate:d=$seconds" \
    -af "aformat=channel_layouts=$layout" -c:a aac -b:a "$bitrate" -aac_pns 0 \
    -metadata title="Title $name" -metadata artist="Artist" -metadata album="Album" \
    "$out/$name.m4a"
  ff -i "$out/$name.m4a" -c:a copy -f adts "$out/$name.aac"
  ff -i "$out/$name.m4a" -c:a copy -f mpegts "$out/$name.ts"
  ff -i "$out/$name.m4a" -c:a copy -f latm "$out/$name.latm"
  ff -i "$out/$name.m4a" -c:a copy -f mpegts -mpegts_flags latm "$out/$name-latm.ts"
  ff -i "$out/$name.m4a" -c:a copy -movflags frag_keyframe+empty_moov -frag_duration 200000 \
    -f mp4 "$out/$name-frag.mp4"
  ff -i "$out/$name.m4a" -c:a copy -f mp4 -movflags +dash "$out/$name-dash.mp4"
  ff -i "$out/$name.m4a" -c:a copy -movflags +faststart "$out/$name-fast.m4a"
  ff -i "$out/$name.m4a" -c:a copy -f 3gp "$out/$name.3gp"
  ff -i "$out/$name.m4a" -c:a copy -f mov "$out/$name.mov"
done

# ADTS with an ID3v2 tag before it and APEv2 and ID3v1 tags after it.
ff -i "$out/mono44.m4a" -c:a copy -f adts -write_id3v2 1 -write_apetag 1 \
  -metadata title="Tagged title" -metadata artist="Tagged artist" -metadata album="Tagged album" \
  "$out/tagged.aac"
{ printf 'TAG%-30s%-30s%-30s%-4s%-30s' "v1 title" "v1 artist" "v1 album" 2024 ""; printf '\x00'; } \
  >>"$out/tagged.aac"

# Track 1 ALAC, track 2 the AAC of mono44.
ff -f lavfi -i "sine=f=300:r=44100:d=1" -i "$out/mono44.m4a" -map 0:a -map 1:a \
  -c:a:0 alac -c:a:1 copy "$out/alac-then-aac.m4a"

# An MP4 with a video track before mono44's AAC track.
ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=1.3" -i "$out/mono44.m4a" \
  -map 0:v -map 1:a -c:v mpeg4 -c:a copy "$out/video-then-aac.mp4"

# A transport stream with a video stream and two AAC streams (mono44's,
# then stereo32's).
ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=1.3" -i "$out/mono44.m4a" -i "$out/stereo32.m4a" \
  -map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a copy -f mpegts "$out/video-two-audio.ts"

# Mono 44.1 kHz, then stereo 32 kHz: the format changes within the stream.
cat "$out/mono44.aac" "$out/stereo32.aac" >"$out/joined.aac"
cat "$out/mono44.latm" "$out/stereo32.latm" >"$out/joined.latm"
