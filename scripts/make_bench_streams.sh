#!/usr/bin/env bash
# Makes the benchmark streams in OUTDIR: ADTS AAC LC from ffmpeg's native
# encoder, fed with musically dense synthetic signals (chords with
# harmonics, a plucked melody, a sweep, noise and clicks; every channel
# different). Each stream is DURATION seconds (default 15).
#   stereo44.aac    stereo 44.1 kHz 128 kb/s
#   mono48.aac      mono 48 kHz 64 kb/s
#   surround51.aac  5.1 48 kHz 384 kb/s
#   transient.aac   stereo 44.1 kHz 128 kb/s of castanet-like bursts: mostly
#                   eight short windows
#   stereo96.aac    stereo 96 kHz 256 kb/s
#   lowrate.aac     stereo 44.1 kHz 40 kb/s of music and noise that both
#                   channels share: noise substitution and intensity
#                   stereo in most frames
# Skips streams that already exist. Usage: make_bench_streams.sh OUTDIR [DURATION]
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTDIR [DURATION]" >&2
  exit 2
fi
out=$1
dur=${2:-15}
command -v ffmpeg >/dev/null || { echo "make_bench_streams: ffmpeg not found" >&2; exit 1; }
mkdir -p "$out"

# channel_expr KIND CHANNEL RATE IS_LFE: one aevalsrc expression.
channel_expr() {
  local kind=$1 k=$2 rate=$3 lfe=$4
  local top=$(( rate * 45 / 100 )); [ $top -gt 16000 ] && top=16000
  local seed="0*if(eq(n,0),st($k,$(( 1000 + 7919 * k ))),0)+"
  if [ "$lfe" = 1 ]; then
    echo "0.25*sin(2*PI*$(( 41 + 7 * k ))*t)+0.1*sin(2*PI*87*t)*(0.5+0.5*sin(2*PI*2*t))"
    return
  fi
  local f0=$(( 110 + 55 * k ))
  case $kind in
    dense)
      # A chord of three tones with harmonics and slow vibrato, a plucked
      # melody that changes note four times a second, a sweep, a noise bed
      # and a click train.
      local chord="0.07*(sin(2*PI*$f0*t)+0.5*sin(4*PI*$f0*t)+0.3*sin(6*PI*$f0*t))"
      chord+="+0.06*sin(2*PI*$(( f0 * 5 / 4 ))*t*(1+0.003*sin(2*PI*5*t)))"
      chord+="+0.05*sin(2*PI*$(( f0 * 3 / 2 ))*t)"
      local step="mod(floor(t*4+$k),7)"
      local melody="0.15*(1-mod(t,0.25)*4)*sin(2*PI*$(( 440 + 37 * k ))*pow(2,$step*2/12)*t)"
      local sweep="0.03*sin(2*PI*(200*t+($top-200)/(2*$dur)*t*t))"
      local noise="0.06*(random($k)-0.5)"
      local clicks="0.3*lt(mod(n,$(( rate / 3 + 811 * k ))),3)"
      echo "$seed$chord+$melody+$sweep+$noise+$clicks" ;;
    transient)
      # Sharp noise bursts every 50 ms, a click at each onset, over two quiet
      # tones: the encoder chooses eight short windows for most frames.
      local burst="0.7*(random($k)-0.5)*exp(-250*mod(t+0.0$(( 1 + 2 * k )),0.05))"
      local tones="0.03*sin(2*PI*$(( 600 + 70 * k ))*t)+0.02*sin(2*PI*$(( 1900 + 130 * k ))*t)"
      echo "${seed}${burst}+0.3*lt(mod(n+$(( 397 * k )),$(( rate / 20 ))),2)+$tones" ;;
    lowrate)
      # The same music and noise in both channels, the second channel 0.7
      # times the first plus a little noise of its own: the encoder codes
      # upper bands as intensity positions and noisy ones as noise energies.
      local music="0.08*(sin(2*PI*165*t)+0.5*sin(4*PI*165*t))"
      music+="+0.15*(1-mod(t,0.25)*4)*sin(2*PI*440*pow(2,mod(floor(t*4),7)*2/12)*t)"
      local shared="0.12*(random(2)-0.5)"
      if [ "$k" = 0 ]; then echo "0*if(eq(n,0),st(2,4242),0)+($music)+$shared"
      else echo "0*if(eq(n,0),st(2,4242)+st(1,99),0)+0.7*($music)+0.7*$shared+0.03*(random(1)-0.5)"; fi ;;
    *) echo "make_bench_streams: unknown signal $kind" >&2; exit 1 ;;
  esac
}

# make_stream NAME RATE LAYOUT KIND BITRATE [ENCODER OPTIONS...]
make_stream() {
  local name=$1 rate=$2 layout=$3 kind=$4 bitrate=$5
  shift 5
  local file="$out/$name.aac"
  [ -s "$file" ] && return 0
  local nch lfe=-1 exprs="" k
  case $layout in
    mono) nch=1 ;; stereo) nch=2 ;; 5.1) nch=6; lfe=3 ;;
    *) echo "make_bench_streams: unknown layout $layout" >&2; exit 1 ;;
  esac
  for (( k = 0; k < nch; k++ )); do
    [ $k -gt 0 ] && exprs+="|"
    exprs+=$(channel_expr "$kind" $k "$rate" $([ $k = $lfe ] && echo 1 || echo 0))
  done
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=exprs='$exprs':s=$rate:d=$dur:c=$layout" \
    -c:a aac -profile:a aac_low -b:a "$bitrate" "$@" \
    -fflags +bitexact -flags:a +bitexact -f adts "$file.tmp"
  mv "$file.tmp" "$file"
}

make_stream stereo44 44100 stereo dense 128k &
make_stream mono48 48000 mono dense 64k &
make_stream surround51 48000 5.1 dense 384k &
make_stream transient 44100 stereo transient 128k &
make_stream stereo96 96000 stereo dense 256k &
make_stream lowrate 44100 stereo lowrate 40k -aac_pns 1 -aac_is 1 &
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
[ $status -eq 0 ] || { echo "make_bench_streams: a stream failed" >&2; exit 1; }
echo "bench streams in $out"
