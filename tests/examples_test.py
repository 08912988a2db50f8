#!/usr/bin/env python3
"""The embedding examples on the sample stream and on damaged copies of it:
decode_file (whole frames from a file read piece by piece) and
decode_chunks (the bytes pushed 100 at a time, as a network player gets
them) must give the same PCM, the clean stream must decode without a
word, and damage must cost only the frames it hits.
  examples_test.py DECODE_FILE DECODE_CHUNKS SAMPLE.aac WORK_DIR [VEXADEC]"""
import os
import subprocess
import sys

DECODE_FILE, DECODE_CHUNKS, SAMPLE, WORK = sys.argv[1:5]
VEXADEC = sys.argv[5] if len(sys.argv) > 5 else None
os.makedirs(WORK, exist_ok=True)
failures = []


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def frames_of(data):
    """(start, length, header length) of each ADTS frame."""
    pos, out = 0, []
    while pos + 7 <= len(data):
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        out.append((pos, length, 7 if data[pos + 1] & 1 else 9))
        pos += length
    return out


def decode(program, stream_bytes, name):
    stream = os.path.join(WORK, name + ".aac")
    open(stream, "wb").write(stream_bytes)
    out = os.path.join(WORK, name + "." + os.path.basename(program) + ".pcm")
    r = subprocess.run([program, stream, out], capture_output=True)
    return r.returncode, r.stderr.decode(), open(out, "rb").read()


clean = open(SAMPLE, "rb").read()
frames = frames_of(clean)
frame_pcm = 2 * 2 * 1024  # the sample is stereo

# Frame 10's first element becomes a coupling channel element (refused by
# the decoder); bytes that are no frame sit after frame 20; the last frame
# is cut in half.
coupling = bytearray(clean)
start, _, header = frames[10]
coupling[start + header] = (coupling[start + header] & 0x1F) | (2 << 5)
end20 = frames[20][0] + frames[20][1]
garbage = clean[:end20] + bytes([0xFF, 0xF1, 0x50, 0x80]) + bytes(range(60)) + clean[end20:]
# Frame 30's length field points 1000 bytes too far, into frame 31 or
# later, where no header starts.
long_length = bytearray(clean)
start30, length30, _ = frames[30]
wrong = length30 + 1000
long_length[start30 + 3] = (long_length[start30 + 3] & 0xFC) | (wrong >> 11)
long_length[start30 + 4] = (wrong >> 3) & 0xFF
long_length[start30 + 5] = (long_length[start30 + 5] & 0x1F) | ((wrong & 7) << 5)
last_start, last_length, _ = frames[-1]
cut = clean[:last_start + last_length // 2]

cases = [
    # name, stream, exit status, message fragment (the PCM is checked below)
    ("clean", clean, 0, ""),
    ("coupling", bytes(coupling), 1,
     f"frame 10 at byte {frames[10][0]}: VEXA_ERR_COUPLING; replaced by silence"),
    ("garbage", garbage, 1, f"byte {end20}: no frame header; 64 bytes skipped"),
    ("length", bytes(long_length), 1,
     f"frame at byte {start30}: its length points to byte {start30 + wrong}, where no frame header "
     f"follows; resuming at byte {frames[31][0]}"),
    ("cut", cut, 1, f"ends inside frame {len(frames) - 1} ({last_length // 2} of {last_length} bytes)"),
]
results = {}
for name, stream, status, fragment in cases:
    file_status, file_err, file_pcm = decode(DECODE_FILE, stream, name)
    chunk_status, chunk_err, chunk_pcm = decode(DECODE_CHUNKS, stream, name)
    results[name] = file_pcm
    check(file_status == status and chunk_status == status,
          f"{name}: exit status {file_status} and {chunk_status}, expected {status}")
    check(fragment in file_err and fragment in chunk_err,
          f"{name}: messages say '{fragment}':\n{file_err}{chunk_err}")
    check(file_pcm == chunk_pcm and len(file_pcm) > 0,
          f"{name}: 100-byte chunks give the same PCM as whole frames ({len(chunk_pcm)} and {len(file_pcm)} bytes)")

base = results["clean"]
check(len(base) == len(frames) * frame_pcm, f"clean: {len(base) // frame_pcm} PCM frames for {len(frames)} ADTS frames")
check(results["garbage"] == base, "garbage between frames costs no sample")
check(results["cut"] == base[:-frame_pcm], "a cut last frame is left out, nothing stands in for it")
c = results["coupling"]
check(len(c) == len(base) and c[:10 * frame_pcm] == base[:10 * frame_pcm]
      and c[10 * frame_pcm:11 * frame_pcm] == bytes(frame_pcm),
      "the refused frame becomes silence in its place, the frames before it are untouched")

check(results["length"] == base, "a damaged length field costs no frame: the next one is found inside it")

# The same PCM as vexadec's (which the CLI tests hold against ffmpeg's
# decoder), where vexadec is built. The sample is stereo: no reordering.
if VEXADEC:
    r = subprocess.run([VEXADEC, "-q", "--raw-pcm", SAMPLE, "-"], capture_output=True)
    check(r.returncode == 0 and r.stdout == base, "clean: the same PCM as vexadec --raw-pcm")

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
