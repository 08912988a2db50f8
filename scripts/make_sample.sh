#!/usr/bin/env bash
# Makes samples/sample.aac: four seconds of stereo 44.1 kHz AAC LC in ADTS,
# ffmpeg's native AAC encoder on a signal synthesised here (an A minor chord
# under a plucked pentatonic melody, the chord louder on the left and the
# melody on the right). No outside material.
#   scripts/make_sample.sh [OUTPUT]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-samples/sample.aac}
seconds=4

# Melody: eight notes per two seconds, semitones above A4, each note a
# decaying pluck that ends at zero before the next begins.
k='mod(floor(t*4),8)'
note="if(eq($k,0),0,if(eq($k,1),3,if(eq($k,2),5,if(eq($k,3),7,if(eq($k,4),10,if(eq($k,5),7,if(eq($k,6),5,3)))))))"
melody="0.25*(1-mod(t,0.25)*4)*sin(2*PI*440*pow(2,$note/12)*t)"
# Chord A3 C4 E4, faded in and out over an eighth of a second.
fade="min(1,min(t,$seconds-t)*8)"
chord="0.12*$fade*(sin(2*PI*220*t)+sin(2*PI*261.63*t)+sin(2*PI*329.63*t))"

ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "aevalsrc=exprs='$chord+0.6*$melody|0.6*$chord+$melody':s=44100:d=$seconds" \
  -c:a aac -b:a 128k -fflags +bitexact -flags:a +bitexact -f adts "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
