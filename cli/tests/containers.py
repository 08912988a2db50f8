#!/usr/bin/env python3
"""vexadec on the streams of scripts/make_container_streams.sh: every
container gives bit for bit the PCM of the same raw blocks in ADTS form
(after the gapless trim where one applies); gapless sample counts are the
edit list's (ffprobe's duration_ts) and line up with ffmpeg's own decode;
tags are metadata; --info reports the container's fields; a live pipe gets
PCM before its input ends; damage in a transport stream keeps the timeline;
format changes stop or split the output.
  containers.py VEXADEC STREAMS_DIR WORK_DIR [EMULATOR...]
(EMULATOR: the command that runs a cross-built vexadec, e.g. qemu-aarch64 -L /usr/aarch64-linux-gnu)"""
import os
import select
import shutil
import struct
import subprocess
import sys
import time
from array import array

VEXADEC, STREAMS, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
V = sys.argv[4:] + [VEXADEC]  # the command that runs vexadec
shutil.rmtree(WORK, ignore_errors=True)  # outputs are made anew, never written over
os.makedirs(WORK, exist_ok=True)
failures = []


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def stream(name):
    return os.path.join(STREAMS, name)


def work(name):
    return os.path.join(WORK, name)


def run(args, stdin=None):
    return subprocess.run([*V, *args], input=stdin, capture_output=True)


def pcm(path, *options):
    """Raw 16-bit PCM of vexadec's decode, with its result."""
    r = run(["-q", "--raw-pcm", *options, path, "-"])
    return r.stdout, r


def probe(path, entry):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          f"stream={entry}", "-of", "csv=p=0", path], capture_output=True, check=True)
    return out.stdout.decode().strip()


def s16(data):
    a = array("h")
    a.frombytes(data[: len(data) // 2 * 2])
    return a


CASES = {"mono44": 1, "stereo32": 2, "surround48": 6, "quad44": 4}
DELAY = 1024  # ffmpeg's AAC encoder delay, as its edit lists say

# ---- Every container: the PCM of the same raw blocks as ADTS -------------------
for name, channels in CASES.items():
    adts, r = pcm(stream(f"{name}.aac"))
    check(r.returncode == 0 and len(adts) > 0, f"{name}: ADTS decodes ({len(adts)} bytes)")
    frame = 2 * channels
    kept = int(probe(stream(f"{name}.m4a"), "duration_ts"))
    trimmed = adts[DELAY * frame:(DELAY + kept) * frame]
    for container, expected in (("m4a", trimmed), ("-fast.m4a", trimmed), ("3gp", trimmed), ("mov", trimmed),
                                ("-frag.mp4", adts),
                                ("-dash.mp4", adts), ("ts", adts), ("latm", adts), ("-latm.ts", adts)):
        file = stream(f"{name}{'' if container.startswith('-') else '.'}{container}")
        got, r = pcm(file)
        check(r.returncode == 0 and got == expected and not r.stderr,
              f"{name} {container}: {len(got) // frame} samples, bit for bit the ADTS decode's "
              f"{len(expected) // frame}{' after the gapless trim' if expected is trimmed else ''}"
              + (f" [{r.stderr.decode().strip()}]" if r.stderr else ""))
    got, r = pcm(stream(f"{name}.m4a"), "--no-gapless")
    check(got == adts, f"{name}: --no-gapless keeps all {len(adts) // frame} samples")
    # The trim lines up with ffmpeg's decode, which drops the same delay
    # (but keeps the padding at the end).
    ref = s16(subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", stream(f"{name}.m4a"),
                              "-f", "s16le", "-"], capture_output=True, check=True).stdout)
    wav = subprocess.run([*V, "-q", stream(f"{name}.m4a"), "-"], capture_output=True).stdout
    ours = s16(wav[wav.find(b"data") + 8:])  # WAV speaker order, as ffmpeg writes
    n = min(len(ours), len(ref))
    peak = max(abs(ours[i] - ref[i]) for i in range(n)) if n else 99999
    check(len(ours) == kept * channels and peak <= 2,
          f"{name}: gapless length {len(ours) // channels} = ffprobe duration_ts {kept}; "
          f"peak difference from ffmpeg's decode {peak}")

# ---- --info -------------------------------------------------------------------------
info = run(["--info", stream("stereo32.m4a")]).stdout.decode()
kept = int(probe(stream("stereo32.m4a"), "duration_ts"))
for field in ("container:   MP4", "track 1 of 1", "AAC LC (object type 2)", "SBR signalled absent",
              "32000 Hz", "channels:    2", f"gapless:     delay {DELAY},",
              f"(edit list); {kept} samples out", f"duration:    {kept / 32000:.3f} s",
              "title:       Title stereo32", "artist:      Artist", "album:       Album"):
    check(field in info, f"--info of an M4A shows '{field}'")
info = run(["--info", stream("quad44.m4a")]).stdout.decode()
check("channels:    4" in info and "(program configuration element)" in info,
      "--info: channel configuration 0 takes its layout from the AudioSpecificConfig's PCE")
for name, words in (("surround48.ts", ("transport stream", "AAC in ADTS", "PID")),
                    ("surround48-latm.ts", ("transport stream", "AAC in LATM")),
                    ("surround48.latm", ("LOAS/LATM", "48000 Hz", "channels:    6")),
                    ("surround48-frag.mp4", ("fragmented", "gapless:     none signalled"))):
    info = run(["--info", stream(name)]).stdout.decode()
    check(all(w in info for w in words), f"--info of {name} names {words}")

# ---- Tags ---------------------------------------------------------------------------
tagged, r = pcm(stream("tagged.aac"))
plain, _ = pcm(stream("mono44.aac"))
check(r.returncode == 0 and tagged == plain and not r.stderr,
      "ID3v2 before, APEv2 and ID3v1 after an ADTS stream: exit 0, no message, the same PCM"
      + (f" [{r.stderr.decode().strip()}]" if r.stderr else ""))
info = run(["--info", stream("tagged.aac")])
text = info.stdout.decode()
check(info.returncode == 0 and "title:       Tagged title" in text and "artist:      Tagged artist" in text
      and "album:       Tagged album" in text and "ID3v2" in text and "APEv2" in text and "ID3v1" in text,
      "--info shows the ID3v2 title, artist and album and names the tags:\n" + text)

# ---- Tracks and codecs ---------------------------------------------------------------
got, r = pcm(stream("alac-then-aac.m4a"))
check(r.returncode == 0 and got == pcm(stream("mono44.m4a"))[0], "the first AAC track (track 2) is chosen")
r = run(["-q", "--track", "1", stream("alac-then-aac.m4a"), work("x.wav")])
check(r.returncode != 0 and b"track 1 is ALAC, not AAC" in r.stderr, "--track 1: " + r.stderr.decode().strip())
r = run(["-q", "--track", "3", stream("alac-then-aac.m4a"), work("x.wav")])
check(r.returncode != 0 and b"no track 3" in r.stderr, "--track 3: " + r.stderr.decode().strip())

got, r = pcm(stream("video-then-aac.mp4"))
check(r.returncode == 0 and got == pcm(stream("mono44.m4a"))[0],
      "an MP4 with a video track first: the AAC track, trimmed by its own edit list")
r = run(["-q", "--track", "1", stream("video-then-aac.mp4"), work("x.wav")])
check(r.returncode == 4 and b"track 1 is not an audio track (handler 'vide')" in r.stderr,
      "--track 1 names the video track: " + r.stderr.decode().strip())
ts_mono = pcm(stream("mono44.ts"))[0]
got, r = pcm(stream("video-two-audio.ts"))
check(r.returncode == 0 and got == ts_mono, "a transport stream with video: its first AAC stream is chosen")
got, r = pcm(stream("video-two-audio.ts"), "--track", "3")
check(r.returncode == 0 and got == pcm(stream("stereo32.ts"))[0], "--track 3: the third stream of the program")
r = run(["-q", "--track", "1", stream("video-two-audio.ts"), work("x.wav")])
check(r.returncode == 4 and b"stream 1 (PID 0x0100) is MPEG-2 video, not AAC" in r.stderr,
      "--track 1 names the video stream: " + r.stderr.decode().strip())

# ---- MP4 from a pipe; damaged MP4 ------------------------------------------------------
m4a = open(stream("mono44.m4a"), "rb").read()
r = run(["--raw-pcm", "-", "-"], stdin=m4a)
check(r.returncode == 0 and r.stdout == pcm(stream("mono44.m4a"))[0] and b"follows the media data" in r.stderr,
      "an M4A with its moov at the end from a pipe says so and decodes: " + r.stderr.decode().strip())
fast = open(stream("mono44-fast.m4a"), "rb").read()
open(work("cut.m4a"), "wb").write(fast[: len(fast) * 2 // 3])
r = run(["-q", "--raw-pcm", work("cut.m4a"), "-"])
check(r.returncode != 0 and b"lies outside the file" in r.stderr and len(r.stdout) > 0,
      "an M4A cut short: the samples there, then a message and a non-zero exit: " + r.stderr.decode().strip())

# ---- Transport stream damage: the timeline is kept --------------------------------------
ts = open(stream("stereo32.ts"), "rb").read()
packets = [ts[i:i + 188] for i in range(0, len(ts), 188)]
audio = [i for i, p in enumerate(packets) if ((p[1] & 0x1F) << 8 | p[2]) == 0x100]
cut = set(audio[len(audio) // 2: len(audio) // 2 + 6])
open(work("gap.ts"), "wb").write(b"".join(p for i, p in enumerate(packets) if i not in cut))
full, _ = pcm(stream("stereo32.ts"))
r = run(["--raw-pcm", work("gap.ts"), "-"])
err = r.stderr.decode()
check(r.returncode == 1 and "continuity gap" in err and abs(len(r.stdout) - len(full)) <= 4096 * 1,
      f"six packets lost: reported, exit 1, {len(r.stdout) // 4} samples of {len(full) // 4} kept "
      f"(silence in the gap):\n{err}")
check(r.stdout[:len(full) // 4] == full[:len(full) // 4] and r.stdout[-len(full) // 5:] == full[-len(full) // 5:],
      "the PCM before and after the gap is the undamaged stream's, in its place")

# ---- A live pipe: PCM leaves before the input ends ---------------------------------------
for name in ("surround48.aac", "surround48.latm", "surround48.ts"):
    data = open(stream(name), "rb").read()
    proc = subprocess.Popen([*V, "-q", "--raw-pcm", "-", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.set_blocking(proc.stdout.fileno(), False)
    half = len(data) // 3
    proc.stdin.write(data[:half])
    proc.stdin.flush()
    early = b""
    deadline = time.time() + 20
    while not early and time.time() < deadline:
        time.sleep(0.05)
        try:
            early = os.read(proc.stdout.fileno(), 1 << 20) or b""
        except BlockingIOError:
            pass
    proc.stdin.write(data[half:])
    proc.stdin.close()
    os.set_blocking(proc.stdout.fileno(), True)
    rest = proc.stdout.read()
    proc.wait()
    whole = pcm(stream(name))[0]
    check(len(early) > 0 and early + rest == whole and proc.returncode == 0,
          f"{name} through a pipe: {len(early)} bytes of PCM before the last two thirds of the input "
          f"were written; all {len(whole)} in the end")

# The first frame's PCM leaves once the second frame has begun to arrive
# (its header confirms the first).
data = open(stream("stereo32.aac"), "rb").read()
first_two = ((data[3] & 3) << 11) | (data[4] << 3) | (data[5] >> 5)
second = data[first_two:]
first_two += ((second[3] & 3) << 11) | (second[4] << 3) | (second[5] >> 5)
proc = subprocess.Popen([*V, "-q", "--raw-pcm", "-", "-"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
proc.stdin.write(data[:first_two])
proc.stdin.flush()
early, deadline = b"", time.time() + 20
while len(early) < 4096 and time.time() < deadline:
    if select.select([proc.stdout], [], [], 0.1)[0]:
        early += os.read(proc.stdout.fileno(), 4096 - len(early))
proc.stdin.write(data[first_two:])
proc.stdin.close()
proc.stdout.read()
proc.wait()
check(len(early) >= 4096, f"ADTS through a pipe: the first frame's PCM ({len(early)} bytes) leaves "
      "when two frames have arrived")

# ---- Format changes --------------------------------------------------------------------
mono, _ = pcm(stream("mono44.aac"))
stereo, _ = pcm(stream("stereo32.aac"))
r = run(["--raw-pcm", stream("joined.aac"), work("joined.pcm")])
err = r.stderr.decode()
frames = len(mono) // 2 // 1024
check(r.returncode != 0 and f"frame {frames} at byte offset {os.path.getsize(stream('mono44.aac'))}" in err
      and "44100 Hz, 1 channel to 32000 Hz, 2 channels" in err and open(work("joined.pcm"), "rb").read() == mono,
      "a format change stops the decode with a message naming the frame and both formats: " + err.strip())
r = run(["-q", "--raw-pcm", "--split", stream("joined.aac"), work("split.pcm")])
check(r.returncode == 0 and open(work("split.pcm"), "rb").read() == mono
      and open(work("split-2.pcm"), "rb").read() == stereo,
      "--split: split.pcm holds the first stream's PCM, split-2.pcm the second's")
r = run(["-q", "--raw-pcm", "--split", stream("joined.latm"), work("split-latm.pcm")])
check(r.returncode == 0 and open(work("split-latm.pcm"), "rb").read() == mono
      and open(work("split-latm-2.pcm"), "rb").read() == stereo,
      "LATM: a new StreamMuxConfig of another format splits the output the same way")
# A change of the fixed header that keeps the output format (MPEG-4 to
# MPEG-2 ID) sets the decoder up again and goes on in the same output.
adts_mono = bytearray(open(stream("mono44.aac"), "rb").read())
pos, index = 0, 0
while pos + 7 <= len(adts_mono):
    length = ((adts_mono[pos + 3] & 3) << 11) | (adts_mono[pos + 4] << 3) | (adts_mono[pos + 5] >> 5)
    if index >= 20:
        adts_mono[pos + 1] |= 0x08
    pos, index = pos + length, index + 1
open(work("id-change.aac"), "wb").write(adts_mono)
got, r = pcm(work("id-change.aac"))
check(r.returncode == 0 and len(got) == len(mono) and got[:2 * 1024 * 20] == mono[:2 * 1024 * 20],
      "an MPEG-2 ID from frame 20 on: set up again there, one output, exit 0")
info = run(["--info", work("id-change.aac")]).stdout.decode()
check("segments:    2" in info and "2: frames 20 to" in info, "--info lists both segments:\n" + info)
info = run(["--info", stream("joined.aac")]).stdout.decode()
check("segments:    2" in info and f"1: frames 0 to {frames - 1}, 44100 Hz, 1 channel" in info
      and f"2: frames {frames} to" in info and "32000 Hz, 2 channels" in info, "--info lists the segments:\n" + info)
r = run(["--info", stream("joined.aac")])
check(r.returncode == 1 and "decoding stops (--split goes on" in r.stderr.decode(),
      "--info on a format change: exit status 1, as the decode without --split: " + r.stderr.decode())
r = run(["--info", "--split", stream("joined.aac")])
check(r.returncode == 0, "--info --split on a format change: exit status 0, as the split decode")

# ---- Other forms of the sample tables and of the gapless information --------------
# ffmpeg writes stsz, stco and an edit list; these rewrite an M4A whose moov
# follows its mdat (so that no chunk offset moves) into the other forms.
CONTAINER_BOXES = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"udta", b"ilst", b"edts", b"dinf"}


def parse_boxes(data):
    boxes, pos = [], 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + size]
        if kind in CONTAINER_BOXES:
            boxes.append([kind, parse_boxes(body), b""])
        elif kind == b"meta":
            boxes.append([kind, parse_boxes(body[4:]), body[:4]])
        else:
            boxes.append([kind, body, None])
        pos += size
    return boxes


def build_boxes(boxes):
    out = b""
    for kind, content, prefix in boxes:
        body = prefix + build_boxes(content) if isinstance(content, list) else content
        out += struct.pack(">I4s", 8 + len(body), kind) + body
    return out


def child(boxes, *path):
    for kind in path:
        boxes = next(b for b in boxes if b[0] == kind)[1]
    return boxes


def rewritten(source, name, change):
    top = parse_boxes(open(stream(source), "rb").read())
    assert [b[0] for b in top][-1] == b"moov", "the moov must come last"
    change(child(top, b"moov"))
    open(work(name), "wb").write(build_boxes(top))
    return work(name)


def to_stz2(moov):
    stbl = child(moov, b"trak", b"mdia", b"minf", b"stbl")
    box = next(b for b in stbl if b[0] == b"stsz")
    count = struct.unpack(">I", box[1][8:12])[0]
    sizes = struct.unpack(f">{count}I", box[1][12:12 + 4 * count])
    box[0], box[1] = b"stz2", bytes(4) + bytes([0, 0, 0, 16]) + struct.pack(f">I{count}H", count, *sizes)


def to_co64(moov):
    stbl = child(moov, b"trak", b"mdia", b"minf", b"stbl")
    box = next(b for b in stbl if b[0] == b"stco")
    count = struct.unpack(">I", box[1][4:8])[0]
    offsets = struct.unpack(f">{count}I", box[1][8:8 + 4 * count])
    box[0], box[1] = b"co64", box[1][:4] + struct.pack(f">I{count}Q", count, *offsets)


mono_adts = pcm(stream("mono44.aac"))[0]
mono_kept = int(probe(stream("mono44.m4a"), "duration_ts"))
SMPB_DELAY, SMPB_LENGTH = 2112, mono_kept - 2000


def to_itunsmpb(moov):
    trak = child(moov, b"trak")
    trak[:] = [b for b in trak if b[0] != b"edts"]  # no edit list
    ilst = child(moov, b"udta", b"meta", b"ilst")
    text = f" 00000000 {SMPB_DELAY:08X} 00000000 {SMPB_LENGTH:016X} 00000000 00000000".encode()
    ilst.append([b"----", [[b"mean", bytes(4) + b"com.apple.iTunes", None],
                           [b"name", bytes(4) + b"iTunSMPB", None],
                           [b"data", bytes([0, 0, 0, 1]) + bytes(4) + text, None]], b""])


for what, change, expected in (
        ("stz2 (16-bit sample sizes)", to_stz2, mono_adts[2 * DELAY:2 * (DELAY + mono_kept)]),
        ("co64 (64-bit chunk offsets)", to_co64, mono_adts[2 * DELAY:2 * (DELAY + mono_kept)]),
        ("iTunSMPB instead of an edit list", to_itunsmpb,
         mono_adts[2 * SMPB_DELAY:2 * (SMPB_DELAY + SMPB_LENGTH)])):
    file = rewritten("mono44.m4a", what.split()[0] + ".m4a", change)
    got, r = pcm(file)
    check(r.returncode == 0 and got == expected,
          f"{what}: {len(got) // 2} samples, the ADTS decode's {len(expected) // 2}" +
          (f" [{r.stderr.decode().strip()}]" if r.stderr else ""))
info = run(["--info", work("iTunSMPB.m4a")]).stdout.decode()
check(f"gapless:     delay {SMPB_DELAY}," in info and "(iTunSMPB)" in info and f"; {SMPB_LENGTH} samples out" in info,
      "--info gives iTunSMPB's delay and length:\n" + info)

# ---- Malformed and unsupported files: a message and a non-zero exit -------------
def patched(source, name, patch):
    data = bytearray(open(stream(source), "rb").read())
    patch(data)
    open(work(name), "wb").write(data)
    return work(name)


def at_box(data, kind, skip=0):
    """Offset of the payload of the first box of type `kind` (after `skip` bytes of it)."""
    return data.find(kind) + 4 + skip


def be32(data, pos, value):
    data[pos:pos + 4] = value.to_bytes(4, "big")


mp4_cases = [
    # what, file, patch, options, fragments of standard error, exit status
    ("stsz counts more samples than it holds", "mono44-fast.m4a",
     lambda d: be32(d, at_box(d, b"stsz", 8), 0x7FFFFFF0), [], ["lists more entries than it holds"], 4),
    ("a chunk offset outside the file", "mono44-fast.m4a",
     lambda d: be32(d, at_box(d, b"stco", 8), 0x7FFFFFF0), [], ["lies outside the file"], 4),
    ("a box larger than the box around it", "mono44-fast.m4a",
     lambda d: be32(d, d.find(b"trak") - 4, 0x7FFFFFF0), [], ["larger than the box around it"], 4),
    ("a box of size 3", "mono44-fast.m4a",
     lambda d: be32(d, d.find(b"mdhd") - 4, 3), [], ["impossible size (3)"], 4),
    ("a 64-bit box size inside", "mono44-fast.m4a",
     lambda d: be32(d, d.find(b"stbl") - 4, 1), [], ["box"], 4),
    ("no moov", "mono44-fast.m4a", lambda d: d.__setitem__(slice(d.find(b"moov"), d.find(b"moov") + 4), b"fake"),
     [], ["no 'moov' box"], 4),
    ("no decoder configuration", "mono44-fast.m4a",
     lambda d: d.__setitem__(slice(d.find(b"esds"), d.find(b"esds") + 4), b"xsds"), [],
     ["mp4a without a decoder configuration, not AAC"], 4),
    ("AAC Main in the AudioSpecificConfig", "mono44-fast.m4a",
     lambda d: d.__setitem__(d.find(b"\x05\x80\x80\x80") + 5, (d[d.find(b"\x05\x80\x80\x80") + 5] & 0x07) | 0x08),
     [], ["AAC Main profile: vexa decodes AAC-LC only"], 4),
    # The backward-compatible SBR signalling after the AAC-LC core's
    # configuration says SBR is present (at 88200 Hz).
    ("HE-AAC signalled", "mono44-fast.m4a",
     lambda d: d.__setitem__(slice(d.find(b"\x56\xe5\x00"), d.find(b"\x56\xe5\x00") + 3), b"\x56\xe5\x88"),
     [], ["warning: HE-AAC (SBR) stream: vexa decodes its AAC-LC core only, at 44100 Hz"], 0),
    ("HE-AAC signalled, --strict", "mono44-fast.m4a",
     lambda d: d.__setitem__(slice(d.find(b"\x56\xe5\x00"), d.find(b"\x56\xe5\x00") + 3), b"\x56\xe5\x88"),
     ["--strict"], ["HE-AAC (SBR) stream", "refused with --strict"], 4),
    ("960-sample frames", "mono44-fast.m4a",
     lambda d: d.__setitem__(d.find(b"\x05\x80\x80\x80") + 6, d[d.find(b"\x05\x80\x80\x80") + 6] | 0x04),
     [], ["960-sample frames"], 4),
    # LATM: the first StreamMuxConfig says two programs, or audioMuxVersionA 1.
    ("LATM with two programs", "mono44.latm", lambda d: d.__setitem__(4, d[4] | 0x08), [],
     ["2 program(s) with 1 layer(s); vexadec reads one program with one layer"], 4),
    ("LATM audioMuxVersionA 1", "mono44.latm", lambda d: d.__setitem__(3, d[3] | 0x60), [],
     ["audioMuxVersionA 1"], 4),
]
for what, source, patch, options, fragments, status in mp4_cases:
    file = patched(source, "bad-" + what.replace(" ", "_") + os.path.splitext(source)[1], patch)
    r = run([*options, "--raw-pcm", file, work("bad.pcm")])
    err = r.stderr.decode()
    missing = [f for f in fragments if f not in err]
    check(r.returncode == status and not missing,
          f"{what}: exit status {r.returncode} (expected {status}), missing {missing}: {err.strip()}")
r = run(["--info", patched("mono44-fast.m4a", "he.m4a", mp4_cases[8][2])])
check("SBR signalled" in r.stdout.decode() and "SBR output 88200 Hz" in r.stdout.decode(),
      "--info says SBR is signalled and not decoded:\n" + r.stdout.decode())

# ---- Every container cut short anywhere: a clean end, never a crash ------------
crashes = []
for name in ("mono44.m4a", "mono44-fast.m4a", "mono44-frag.mp4", "mono44.ts", "mono44-latm.ts",
             "mono44.latm", "tagged.aac", "quad44.m4a"):
    data = open(stream(name), "rb").read()
    for cut in (5, 11, 100, 700, len(data) // 3, len(data) // 2, len(data) - 1):
        r = run(["-q", "--raw-pcm", "-", "-"], stdin=data[:cut])
        if r.returncode not in (0, 1, 4) or (r.returncode != 0 and not r.stderr):
            crashes.append(f"{name} cut at {cut}: exit {r.returncode} {r.stderr[-200:]!r}")
check(not crashes, "containers cut short at 56 places: exit 0, 1 or 4 with a message, no crash"
      + "".join("\n  " + c for c in crashes))

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
