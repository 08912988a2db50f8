#!/usr/bin/env bash
# Seed corpora for the fuzz targets, in OUTDIR/decoder_fuzzer and
# OUTDIR/pce_fuzzer. ffmpeg's AAC encoder makes a few short ADTS streams
# (mono, stereo, 5.1, a low rate, noise with PNS, transients); each is cut
# into the first frames and a stretch from the middle, also as raw data
# blocks without their headers and behind an ADIF header, and every seed
# gets a configuration header in the format of fuzz/harness.h.
# Usage: make_fuzz_seeds.sh OUTDIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
command -v ffmpeg >/dev/null || { echo "make_fuzz_seeds: ffmpeg not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name rate layout bitrate pns signal
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
while read -r name rate layout bitrate pns signal; do
  "${ff[@]}" -f lavfi -i "aevalsrc=exprs='$signal':s=$rate:d=0.3:c=$layout" \
    -c:a aac -profile:a aac_low -b:a "$bitrate" -aac_pns "$pns" -f adts "$work/$name.aac"
done <<'STREAMS'
mono     48000 mono   64k  0 0.3*sin(2*PI*440*t)+0.2*lt(mod(n,4000),2)
stereo   44100 stereo 128k 0 0.3*sin(2*PI*(300+2000*t)*t)|0.2*sin(2*PI*950*t)+0.3*lt(mod(n,3000),2)
surround 48000 5.1    256k 0 0.2*sin(2*PI*220*t)|0.2*sin(2*PI*330*t)|0.2*sin(2*PI*440*t)|0.2*sin(2*PI*50*t)|0.2*sin(2*PI*660*t)|0.2*sin(2*PI*770*t)
lowrate  8000   mono   16k  0 0.3*sin(2*PI*300*t)+0.1*sin(2*PI*2500*t)
noise    44100 stereo 48k  1 0.4*(random(0)-0.5)|0.4*(random(1)-0.5)+0.1*sin(2*PI*500*t)
STREAMS

python3 - "$work" "$out" <<'PY'
import os, sys

work, out = sys.argv[1], sys.argv[2]
RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000]
SF_INDEX = {96000: 0, 88200: 1, 64000: 2, 48000: 3, 44100: 4, 32000: 5, 24000: 6,
            22050: 7, 16000: 8, 12000: 9, 11025: 10, 8000: 11}
FLAG = {-1: 0, 0: 1, 1: 2}

def config(channels=0, width=0, adif=-1, adts=-1, external_pce=0, simd=0, rate=44100,
           downmix=0, map_kind=0, map_arg=0, header=None, capacity=0, parse_mask=0,
           action=0, phase=0, chunk=0, calls=14, extra=0, replay=False):
    """The 12-byte configuration header of fuzz/harness.h; replay decodes
    again on an instance that decoded other data before."""
    h = 0 if header is None else header + 1
    calls |= 0x80 if replay else 0
    return bytes([channels, width | FLAG[adif] << 2 | FLAG[adts] << 4 | external_pce << 6 | simd << 7,
                  RATES.index(rate) | downmix << 4, map_kind | map_arg << 3,
                  h & 0xFF, h >> 8, capacity, parse_mask, action | phase << 3, chunk, calls, extra])

def adts_frames(data):
    frames, pos = [], 0
    while pos + 7 <= len(data) and data[pos] == 0xFF and data[pos + 1] & 0xF0 == 0xF0:
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        header = 7 if data[pos + 1] & 1 else 9
        frames.append((data[pos:pos + length], header))
        pos += length
    return frames

class Bits:
    def __init__(self):
        self.bits = []
    def put(self, value, n):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]
    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)
    def bytes(self):
        self.align()
        return bytes(sum(b << (7 - i) for i, b in enumerate(self.bits[k:k + 8]))
                     for k in range(0, len(self.bits), 8))

# Layouts as front/side/back element lists (1 = pair) and LFE count.
LAYOUTS = {1: ([0], [], [], 0), 2: ([1], [], [], 0), 6: ([0, 1], [], [1], 1)}

def pce_bits(b, sf_index, channels, comment=b"", matrix=None):
    front, side, back, lfe = LAYOUTS[channels]
    b.put(0, 4); b.put(1, 2); b.put(sf_index, 4)
    b.put(len(front), 4); b.put(len(side), 4); b.put(len(back), 4); b.put(lfe, 2)
    b.put(0, 3); b.put(0, 4)
    b.put(0, 1); b.put(0, 1)
    if matrix is None:
        b.put(0, 1)
    else:
        b.put(1, 1); b.put(matrix, 2); b.put(1, 1)
    for group in (front, side, back):
        for tag, is_cpe in enumerate(group):
            b.put(is_cpe, 1); b.put(tag, 4)
    for tag in range(lfe):
        b.put(tag, 4)
    b.align()
    b.put(len(comment), 8)
    for c in comment:
        b.put(c, 8)

def adif_header(sf_index, channels):
    b = Bits()
    for c in b"ADIF":
        b.put(c, 8)
    b.put(0, 1); b.put(0, 1); b.put(0, 1)  # copyright_id_present, original_copy, home
    b.put(1, 1); b.put(128000, 23); b.put(0, 4)  # variable rate, bitrate, one PCE
    pce_bits(b, sf_index, channels)
    return b.bytes()

os.makedirs(f"{out}/decoder_fuzzer", exist_ok=True)
os.makedirs(f"{out}/pce_fuzzer", exist_ok=True)
def seed(name, data):
    with open(f"{out}/decoder_fuzzer/{name}", "wb") as f:
        f.write(data)

STREAMS = {"mono": (48000, 1), "stereo": (44100, 2), "surround": (48000, 6),
           "lowrate": (8000, 1), "noise": (44100, 2)}
for name, (rate, channels) in STREAMS.items():
    frames = adts_frames(open(f"{work}/{name}.aac", "rb").read())
    pieces = {"first": frames[:3], "middle": frames[len(frames) // 2:len(frames) // 2 + 3]}
    for where, part in pieces.items():
        adts = b"".join(f for f, _ in part)
        raw = b"".join(f[h:] for f, h in part)
        # ADTS: detection from the whole seed, channels counted by the header.
        seed(f"{name}_{where}_adts", config(rate=rate, header=len(adts)) + adts)
        # ADTS, channels given, 24 bits, SSE path, a reset after call 1.
        seed(f"{name}_{where}_adts_24_simd",
             config(channels=channels, width=2, simd=1, rate=rate, header=16, action=1, phase=1,
                    replay=True)
             + adts)
        # ADTS in small pieces: truncated frames, then resynchronisation.
        seed(f"{name}_{where}_adts_chunks",
             config(channels=channels, width=1, adts=1, adif=0, rate=rate, chunk=40) + adts)
        # Raw blocks, configuration from the caller.
        seed(f"{name}_{where}_raw",
             config(channels=channels, adif=0, adts=0, rate=rate, map_kind=2, replay=True) + raw)
        # Raw blocks, the channel count probed from the first block.
        seed(f"{name}_{where}_raw_probe",
             config(adif=0, adts=0, rate=rate, header=len(raw), parse_mask=0x02) + raw)
        # ADIF header with a PCE, then raw blocks.
        adif = adif_header(SF_INDEX[rate], channels) + raw
        seed(f"{name}_{where}_adif", config(rate=rate, header=len(adif), replay=True) + adif)
    if channels == 6:
        adts = b"".join(f for f, _ in frames[:3])
        for mode in (1, 2):
            seed(f"{name}_downmix{mode}",
                 config(channels=6, rate=rate, downmix=mode, header=len(adts), map_kind=2) + adts)
        seed(f"{name}_downmix_external_pce",
             config(channels=6, rate=rate, downmix=2, external_pce=1, action=2, phase=0,
                    extra=40) + adts)

# PCE seeds: byte forms (mode byte 0: the rest as bytes) and records.
def pce_form(channels, sf_index=3, comment=b"", matrix=None):
    b = Bits()
    pce_bits(b, sf_index, channels, comment, matrix)
    return b.bytes()
forms = {"mono": pce_form(1), "stereo_comment": pce_form(2, 4, b"vexa seed"),
         "surround_matrix": pce_form(6, 3, matrix=2), "long_comment": pce_form(6, 3, bytes(range(255)))}
for name, form in forms.items():
    with open(f"{out}/pce_fuzzer/bin_{name}", "wb") as f:
        f.write(bytes([0, 0]) + form)
    with open(f"{out}/pce_fuzzer/bin_{name}_refused", "wb") as f:
        f.write(bytes([6, 0]) + form)
# A 5.1 record with matrix mixdown, clamped except word 14 (matrix_mixdown_idx).
words = [0] * 221
words[1], words[2], words[3], words[5], words[6] = 1, 3, 2, 1, 1
words[13], words[14], words[15] = 1, 2, 1
words[17] = 1; words[80] = 1
record = b"".join(w.to_bytes(4, "little", signed=True) for w in words)
with open(f"{out}/pce_fuzzer/record_surround", "wb") as f:
    f.write(bytes([3, 14]) + record)
with open(f"{out}/pce_fuzzer/record_surround_mono_simd", "wb") as f:
    f.write(bytes([1 | 8 | 16, 0]) + record)
print(f"seeds: {len(os.listdir(out + '/decoder_fuzzer'))} decoder, "
      f"{len(os.listdir(out + '/pce_fuzzer'))} pce in {out}")
PY

# Input layer seeds: the container test streams of one short case, whole
# and cut, each behind the target's control byte (0: all bytes at once,
# auto-detected; 0x01: one byte per read).
streams="$work/containers"
bash "$(dirname "$0")/make_container_streams.sh" "$streams" >/dev/null
mkdir -p "$out/input_fuzzer"
python3 - "$streams" "$out/input_fuzzer" <<'PY'
import os, sys
streams, out = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(streams)):
    if not name.startswith(("mono44", "tagged", "alac")) and name != "joined.aac":
        continue
    data = open(os.path.join(streams, name), "rb").read()
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\x00" + data[:24576])
    with open(os.path.join(out, name + ".cut"), "wb") as f:
        f.write(b"\x01" + data[:3000])
print(f"seeds: {len(os.listdir(out))} input")
PY
