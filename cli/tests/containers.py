#!/usr/bin/env python3
"""vexadec on the streams of scripts/make_container_streams.sh: every
container gives bit for bit the PCM of the same raw blocks in ADTS form
(after the gapless trim where one applies); gapless sample counts are the
edit list's (ffprobe's duration_ts) and line up with ffmpeg's own decode;
tags are metadata; --info reports the container's fields; a live pipe gets
PCM before its input ends; damage in a transport stream keeps the timeline;
format changes stop or split the output.
  containers.py VEXADEC STREAMS_DIR WORK_DIR"""
import os
import shutil
import subprocess
import sys
import time
from array import array

VEXADEC, STREAMS, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(WORK, ignore_errors=True)  # vexadec refuses to replace outputs of an earlier run
os.makedirs(WORK)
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
    return subprocess.run([VEXADEC, *args], input=stdin, capture_output=True)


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
    for container, expected in (("m4a", trimmed), ("-fast.m4a", trimmed), ("-frag.mp4", adts),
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
    wav = subprocess.run([VEXADEC, "-q", stream(f"{name}.m4a"), "-"], capture_output=True).stdout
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
    proc = subprocess.Popen([VEXADEC, "-q", "--raw-pcm", "-", "-"], stdin=subprocess.PIPE,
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
info = run(["--info", stream("joined.aac")]).stdout.decode()
check("segments:    2" in info and f"1: frames 0 to {frames - 1}, 44100 Hz, 1 channel" in info
      and f"2: frames {frames} to" in info and "32000 Hz, 2 channels" in info, "--info lists the segments:\n" + info)

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
