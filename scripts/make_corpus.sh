#!/usr/bin/env bash
# Builds the real-stream test corpus in OUTDIR:
#   NAME.aac          ADTS stream made by ffmpeg's native AAC encoder (AAC LC)
#                     from a synthetic signal (lavfi aevalsrc)
#   NAME.ffmpeg.f32   ffmpeg's float decode, channels in bitstream order,
#                     interleaved f32le, full scale 1.0, from the first frame
#   NAME.faad.f32     faad's float decode (only above 24 kHz: at 24 kHz and
#                     below faad assumes implicit SBR and doubles the rate);
#                     faad leaves out the first frame and uses its own channel
#                     order (and writes mono as two equal channels), so the
#                     tests map its channels to ffmpeg's before comparing
#   manifest.txt      one line per stream, read by tests/corpus
# Regenerates only when the stamp (hash of this script and the tool
# versions) differs. Usage: make_corpus.sh OUTDIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
script=$(readlink -f "$0")
for tool in ffmpeg faad sha256sum; do
  command -v "$tool" >/dev/null || { echo "make_corpus: $tool not found (scripts/install_deps.sh installs it)" >&2; exit 1; }
done

tool_versions() {
  ffmpeg -hide_banner -version 2>&1 | awk 'NR == 1'
  { faad -h 2>&1 || true; } | awk '/Decoder V/'
}
stamp=$( { sha256sum < "$script"; tool_versions; } | sha256sum | cut -d' ' -f1)
corpus_complete() {
  [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$stamp" ] && [ -f "$out/manifest.txt" ] || return 1
  local name faad
  while read -r name _ _ _ _ _ faad; do
    [ "${name:0:1}" = "#" ] && continue
    [ -f "$out/$name.aac" ] && [ -f "$out/$name.ffmpeg.f32" ] || return 1
    [ "$faad" = 0 ] || [ -f "$out/$name.faad.f32" ] || return 1
  done < "$out/manifest.txt"
}
if corpus_complete; then
  echo "corpus up to date in $out"
  exit 0
fi

work="$out.tmp.$$"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# ---- Signals: one aevalsrc expression per channel -------------------------
# Each channel gets content of its own (different frequencies, click phases,
# noise seeds), so a channel swap or a stereo-tool fault shows in the PCM.
# Amplitudes stay well below full scale: the integer output clips, the float
# references do not.

# channel_expr KIND CHANNEL RATE DURATION IS_LFE
channel_expr() {
  local kind=$1 k=$2 rate=$3 dur=$4 lfe=$5
  local top=$(( rate * 45 / 100 )); [ $top -gt 18000 ] && top=18000
  local seed="0*if(eq(n,0),st($k,$(( 1000 + 7919 * k ))),0)+"
  if [ "$lfe" = 1 ]; then
    echo "0.2*sin(2*PI*$(( 40 + 7 * k ))*t)+0.08*sin(2*PI*90*t)"
    return
  fi
  case $kind in
    mix)     # sweep, a steady tone and a click train: long and short windows
      echo "0.18*sin(2*PI*($(( 80 + 60 * k ))*t+($top-$(( 80 + 60 * k )))/(2*$dur)*t*t))+0.07*sin(2*PI*$(( 330 + 110 * k ))*t)+0.3*lt(mod(n,$(( rate / 4 + 997 * k ))),2)" ;;
    tones)   # steady partials: long windows throughout
      echo "0.12*sin(2*PI*$(( 220 + 130 * k ))*t)+0.08*sin(2*PI*$(( 1250 + 370 * k ))*t)+0.04*sin(2*PI*$(( top * 3 / 4 - 150 * k ))*t)" ;;
    noise)   # broadband noise with a slow envelope and a faint tone: PNS material
      echo "${seed}0.5*(random($k)-0.5)*(0.6+0.4*sin(2*PI*$(( 1 + k ))*t))+0.05*sin(2*PI*$(( 440 + 50 * k ))*t)" ;;
    clicks)  # impulses and decaying noise bursts over a quiet tone: short windows, TNS
      echo "${seed}0.35*lt(mod(n,$(( rate / 5 + 613 * k ))),1)+0.5*(random($k)-0.5)*exp(-30*mod(t+0.$(( 1 + k )),0.37))+0.04*sin(2*PI*$(( 500 + 90 * k ))*t)" ;;
    corr)    # the same signal in both channels, scaled and with its sign flipping
             # halfway: intensity stereo material (both intensity codebooks)
      local s="(0.15*sin(2*PI*300*t)+0.1*sin(2*PI*2500*t)+0.3*(random(0)-0.5))"
      if [ "$k" = 0 ]; then echo "0*if(eq(n,0),st(0,4242),0)+$s"
      else echo "0*if(eq(n,0),st(0,4242),0)+if(lt(t,$dur/2),0.6,-0.5)*$s"; fi ;;
    *) echo "make_corpus: unknown signal $kind" >&2; exit 1 ;;
  esac
}

# Channel count and LFE position (in ffmpeg's input order) of each layout.
layout_channels() {
  case $1 in
    mono) echo 1 ;; stereo) echo 2 ;; 2.1) echo 3 ;; 3.0) echo 3 ;; 4.0|quad) echo 4 ;;
    5.0) echo 5 ;; 5.1) echo 6 ;; 6.1) echo 7 ;; 7.1) echo 8 ;;
    *) echo "make_corpus: unknown layout $1" >&2; exit 1 ;;
  esac
}
layout_lfe() {
  case $1 in 2.1) echo 2 ;; 5.1|6.1|7.1) echo 3 ;; *) echo -1 ;; esac
}

# ---- Streams ----------------------------------------------------------------
# make_stream NAME RATE LAYOUT SIGNAL BITRATE DURATION MS IS PNS TNS [pce]
# MS is auto, 0 or 1 (1 forces M/S: ms_mask_present 2); IS/PNS/TNS 0 or 1;
# pce makes the encoder describe even a standard layout with a PCE.
make_stream() {
  local name=$1 rate=$2 layout=$3 kind=$4 bitrate=$5 dur=$6 ms=$7 is=$8 pns=$9 tns=${10} extra=${11:-}
  local nch lfe exprs="" k
  nch=$(layout_channels "$layout")
  lfe=$(layout_lfe "$layout")
  for (( k = 0; k < nch; k++ )); do
    [ $k -gt 0 ] && exprs+="|"
    exprs+=$(channel_expr "$kind" $k "$rate" "$dur" $([ $k = "$lfe" ] && echo 1 || echo 0))
  done
  local opts=(-aac_is "$is" -aac_pns "$pns" -aac_tns "$tns")
  [ "$ms" != auto ] && opts+=(-aac_ms "$ms")
  [ "$extra" = pce ] && opts+=(-aac_pce 1)
  local ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
  "${ff[@]}" -f lavfi -i "aevalsrc=exprs='$exprs':s=$rate:d=$dur:c=$layout" \
    -c:a aac -profile:a aac_low -b:a "$bitrate" "${opts[@]}" -f adts "$work/$name.aac"
  "${ff[@]}" -c:a aac -channel_order coded -i "$work/$name.aac" -f f32le "$work/$name.ffmpeg.f32"
  local faad_ref=0
  if [ "$rate" -gt 24000 ]; then
    faad -q -f 2 -b 4 -o "$work/$name.faad.f32" "$work/$name.aac" >/dev/null
    faad_ref=1
  fi
  # The channel configuration as the encoder wrote it (0: a PCE gives the layout).
  local chcfg
  chcfg=$(od -An -tu1 -j2 -N2 "$work/$name.aac" | awk '{ print (($1 % 2) * 4) + int($2 / 64) }')
  echo "$name $rate $nch $chcfg ms=$ms,is=$is,pns=$pns,tns=$tns $pns $faad_ref" > "$work/$name.line"
}

streams() {
  # Every sampling rate of indices 0..11, mono and stereo in turn.
  echo r96000 96000 stereo mix 192k 1 auto 1 0 1
  echo r88200 88200 mono   mix 96k  1 auto 1 0 1
  echo r64000 64000 stereo mix 160k 1 auto 1 0 1
  echo r48000 48000 mono   mix 64k  1 auto 1 0 1
  echo r44100 44100 stereo mix 128k 1 auto 1 0 1
  echo r32000 32000 mono   mix 48k  1 auto 1 0 1
  echo r24000 24000 stereo mix 64k  1 auto 1 0 1
  echo r22050 22050 mono   mix 32k  1 auto 1 0 1
  echo r16000 16000 stereo mix 48k  1 auto 1 0 1
  echo r12000 12000 mono   mix 24k  1 auto 1 0 1
  echo r11025 11025 stereo mix 32k  1 auto 1 0 1
  echo r8000  8000  mono   mix 16k  1 auto 1 0 1
  # Layouts with a standard channel configuration (1..7).
  echo l_mono   48000 mono   tones 64k  1 auto 1 0 1
  echo l_stereo 48000 stereo tones 128k 1 auto 1 0 1
  echo l_3_0    48000 3.0    mix   160k 1 auto 1 0 1
  echo l_4_0    48000 4.0    mix   192k 1 auto 1 0 1
  echo l_5_0    48000 5.0    mix   224k 1 auto 1 0 1
  echo l_5_1    48000 5.1    mix   256k 1 auto 1 0 1
  echo l_7_1    44100 7.1    mix   320k 1 auto 1 0 1
  # Layouts without one: the encoder writes a PCE (channel_configuration 0).
  echo p_quad   48000 quad   mix   192k 1 auto 1 0 1
  echo p_2_1    44100 2.1    tones 160k 1 auto 1 0 1
  echo p_6_1    48000 6.1    mix   256k 1 auto 1 0 1
  echo p_5_1    48000 5.1    tones 256k 1 auto 1 0 1 pce
  # Low and high bitrates.
  echo b_mono_lo   44100 mono   mix   16k  1.5 auto 1 0 1
  echo b_mono_hi   44100 mono   mix   192k 1   auto 1 0 1
  echo b_stereo_lo 44100 stereo mix   32k  1.5 auto 1 0 1
  echo b_stereo_hi 48000 stereo mix   384k 1   auto 1 0 1
  # Transients: short windows and TNS.
  echo c_mono      44100 mono   clicks 64k  1.5 auto 1 0 1
  echo c_stereo    48000 stereo clicks 128k 1.5 auto 1 0 1
  echo c_stereo_lo 32000 stereo clicks 40k  1.5 auto 1 0 1
  # The coder tools switched on and off.
  echo t_plain     44100 stereo mix   96k 1.5 0    0 0 0
  echo t_ms        44100 stereo mix   96k 1.5 1    0 0 0
  echo t_ms_is     44100 stereo corr  48k 1.5 1    1 0 0
  echo t_is        44100 stereo corr  48k 1.5 auto 1 0 0
  echo t_is_nms    44100 stereo corr  48k 1.5 0    1 0 1
  echo t_tns       44100 stereo clicks 96k 1.5 0   0 0 1
  echo t_all       44100 stereo mix   64k 1.5 auto 1 1 1
  echo n_mono      44100 mono   noise 24k 1.5 auto 1 1 1
  echo n_stereo    48000 stereo noise 48k 1.5 auto 1 1 1
  echo n_ms        44100 stereo noise 64k 1.5 1    1 1 1
  echo n_ms_is     44100 stereo corr  64k 1.5 1    1 1 1
  echo n_5_1       48000 5.1    noise 160k 1  auto 1 1 1
  echo n_lo        22050 mono   noise 24k 1.5 auto 1 1 0
}

jobs=$(nproc 2>/dev/null || echo 2)
pids=()
while read -r line; do
  # shellcheck disable=SC2086
  make_stream $line &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done < <(streams)

status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if [ $status -ne 0 ]; then
  echo "make_corpus: a stream failed" >&2
  exit 1
fi

{
  echo "# name rate channels channel_configuration tools pns faad_reference"
  streams | while read -r name _; do cat "$work/$name.line"; done
} > "$work/manifest.txt"
rm -f "$work"/*.line
echo "$stamp" > "$work/stamp"

rm -rf "$out"
mv "$work" "$out"
trap - EXIT
echo "corpus: $(($(wc -l < "$out/manifest.txt") - 1)) streams in $out"
