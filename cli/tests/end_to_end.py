#!/usr/bin/env python3
"""End-to-end tests of vexadec on streams made with ffmpeg from lavfi
sources: the PCM against ffmpeg's own decoder (an independent reference),
the WAV headers as a reader sees them, the raw and ADIF stream forms,
recovery from damage, --info against ffprobe, pipes and exit statuses.
  end_to_end.py VEXADEC WORK_DIR [EMULATOR...]
(EMULATOR: the command that runs a cross-built vexadec, e.g. qemu-aarch64 -L /usr/aarch64-linux-gnu)"""
import math
import os
import shutil
import struct
import subprocess
import sys
from array import array

VEXADEC, WORK = sys.argv[1], sys.argv[2]
EMULATOR = sys.argv[3:]
shutil.rmtree(WORK, ignore_errors=True)  # vexadec refuses to replace outputs of an earlier run
os.makedirs(WORK)
failures = []


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def path(name):
    return os.path.join(WORK, name)


def run(args, stdin=None):
    if args and args[0] == VEXADEC:
        args = EMULATOR + args
    return subprocess.run(args, input=stdin, capture_output=True)


def encode(name, exprs, rate, seconds, bitrate, layout=None):
    """An ADTS stream from ffmpeg's AAC encoder, without noise substitution
    (whose noise differs from decoder to decoder by design)."""
    src = f"aevalsrc=exprs='{exprs}':s={rate}:d={seconds}" + (f":c={layout}" if layout else "")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", src,
                    "-c:a", "aac", "-b:a", bitrate, "-aac_pns", "0", "-f", "adts", path(name)], check=True)
    return path(name)


def ffmpeg_pcm(stream, codec="pcm_s16le"):
    fmt = codec.replace("pcm_", "")
    out = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", stream, "-f", fmt,
                          "-c:a", codec, "-"], check=True, capture_output=True).stdout
    return samples(out, 16 if codec == "pcm_s16le" else 24)


def samples(data, bits):
    if bits == 16:
        a = array("h")
        a.frombytes(data[: len(data) // 2 * 2])
        return a
    out = array("i", [0]) * (len(data) // 3)
    for i in range(len(out)):
        v = data[3 * i] | (data[3 * i + 1] << 8) | (data[3 * i + 2] << 16)
        out[i] = v - (1 << 24) if v & 0x800000 else v
    return out


def read_wav(file_bytes):
    """Parses a WAV as a reader does: returns (fmt fields, data bytes)."""
    assert file_bytes[:4] == b"RIFF" and file_bytes[8:12] == b"WAVE", "not a WAV"
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(file_bytes):
        tag, size = file_bytes[pos:pos + 4], struct.unpack("<I", file_bytes[pos + 4:pos + 8])[0]
        body = file_bytes[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            tag_id, ch, rate, byte_rate, align, bits = struct.unpack("<HHIIHH", body[:16])
            fmt = {"tag": tag_id, "channels": ch, "rate": rate, "byte_rate": byte_rate, "align": align,
                   "bits": bits, "size": size, "riff": struct.unpack("<I", file_bytes[4:8])[0]}
            if tag_id == 0xFFFE:
                _, valid, mask = struct.unpack("<HHI", body[16:24])
                fmt.update(valid=valid, mask=mask, subformat=body[24:40])
        elif tag == b"data":
            fmt["data_size"] = size
            data = file_bytes[pos + 8:] if size == 0xFFFFFFFF else body
            break
        pos += 8 + size + (size & 1)
    return fmt, data


def difference(a, b):
    n = min(len(a), len(b))
    diffs = [abs(a[i] - b[i]) for i in range(n)]
    return max(diffs), math.sqrt(sum(d * d for d in diffs) / n)


def decode_wav(stream, *options):
    out = path(os.path.basename(stream) + "".join(o.strip("-") for o in options) + ".wav")
    r = run([VEXADEC, "-q", *options, stream, out])
    return r, out


# ---- Streams -----------------------------------------------------------------
stereo = encode("stereo.aac", "0.3*sin(2*PI*440*t)+0.06*(random(0)-0.5)|"
                "0.25*sin(2*PI*660*t)+0.2*sin(2*PI*441*t)+0.06*(random(1)-0.5)", 44100, 3, "128k")
bursts = encode("bursts.aac", "0.6*sin(2*PI*1000*t)*lt(mod(t\\,0.25)\\,0.03)+0.05*sin(2*PI*150*t)",
                22050, 3, "48k")
surround = encode("surround.aac", "|".join(f"0.2*sin(2*PI*{f}*t)" for f in (300, 500, 700, 60, 900, 1100)),
                  48000, 2, "256k", "5.1")

# ---- PCM against ffmpeg's decoder ----------------------------------------------------
for stream, name in ((stereo, "stereo 44.1 kHz"), (bursts, "mono 22.05 kHz with transients"),
                     (surround, "5.1 48 kHz in WAV speaker order")):
    ref = ffmpeg_pcm(stream)
    for path_option in ((), ("--scalar",)):
        r, out = decode_wav(stream, *path_option)
        fmt, data = read_wav(open(out, "rb").read())
        got = samples(data, 16)
        peak, rms = difference(got, ref)
        check(r.returncode == 0 and len(got) == len(ref) and peak <= 2 and rms < 0.5,
              f"{name}{' scalar' if path_option else ''}: {len(got)} samples, ffmpeg {len(ref)}, "
              f"peak difference {peak}, rms {rms:.3f} (16-bit LSB)")

ref24 = ffmpeg_pcm(stereo, "pcm_s24le")
r, out24 = decode_wav(stereo, "-b", "24")
fmt24, data24 = read_wav(open(out24, "rb").read())
peak, rms = difference(samples(data24, 24), ref24)
check(r.returncode == 0 and peak <= 2 * 256 and rms < 0.5 * 256,
      f"24 bits: peak difference {peak}, rms {rms:.1f} (24-bit LSB)")

# ---- WAV headers ----------------------------------------------------------------------
r, out16 = decode_wav(stereo)
f16, d16 = read_wav(open(out16, "rb").read())
check(f16["tag"] == 1 and f16["channels"] == 2 and f16["rate"] == 44100 and f16["bits"] == 16
      and f16["align"] == 4 and f16["byte_rate"] == 176400 and f16["data_size"] == len(d16)
      and f16["riff"] == os.path.getsize(out16) - 8, f"16-bit stereo header {f16}")
pcm_sub = bytes.fromhex("0100000000001000800000aa00389b71")
check(fmt24["tag"] == 0xFFFE and fmt24["bits"] == 24 and fmt24["valid"] == 24 and fmt24["mask"] == 3
      and fmt24["subformat"] == pcm_sub and fmt24["align"] == 6, f"24-bit header {fmt24}")
r, out20 = decode_wav(stereo, "-b", "20")
f20, d20 = read_wav(open(out20, "rb").read())
check(f20["tag"] == 0xFFFE and f20["bits"] == 24 and f20["valid"] == 20, f"20-bit header {f20}")
# Truncation toward zero composes: a 20-bit sample is the 24-bit one cut to
# 20 bits toward zero, and WAV holds it shifted up by 4.
s20, s24 = samples(d20, 24), samples(data24, 24)
expected20 = [int(v / 16) * 16 for v in s24]
check(list(s20) == expected20 and any(s20), "20-bit samples are the 24-bit ones cut to 20 bits, left-aligned")
r, out51 = decode_wav(surround)
f51, _ = read_wav(open(out51, "rb").read())
check(f51["tag"] == 0xFFFE and f51["channels"] == 6 and f51["mask"] == 0x3F and f51["valid"] == 16,
      f"5.1 header with channel mask FL FR FC LFE BL BR: {f51}")

# ---- Pipes and raw PCM ----------------------------------------------------------------
piped = run([VEXADEC, "-q", stereo, "-"])
fp, dp = read_wav(piped.stdout)
check(piped.returncode == 0 and fp["riff"] == 0xFFFFFFFF and fp["data_size"] == 0xFFFFFFFF and dp == d16,
      "WAV to a pipe: sizes 0xFFFFFFFF, same samples")
raw = run([VEXADEC, "-q", "--raw-pcm", stereo, "-"])
check(raw.returncode == 0 and raw.stdout == d16, "--raw-pcm: the WAV's samples without a header")
from_stdin = run([VEXADEC, "-q", "--raw-pcm", "-", "-"], stdin=open(stereo, "rb").read())
check(from_stdin.stdout == d16, "input from standard input")

# A reader that goes away (vexadec - - | head -c 10) stops vexadec without
# a word: SIGPIPE on POSIX systems, exit status 141 (128 + SIGPIPE) on Windows.
proc = subprocess.Popen(EMULATOR + [VEXADEC, "-q", stereo, "-"], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
head = proc.stdout.read(10)
proc.stdout.close()
broken_err = proc.stderr.read().decode()
proc.wait()
check(len(head) == 10 and proc.returncode in (-13, 141) and broken_err == "",
      f"standard output's reader gone: exit status {proc.returncode}, no message: {broken_err!r}")

# ---- Raw and ADIF stream forms -----------------------------------------------------------


def adts_frames(data):
    pos = 0
    while pos + 7 <= len(data):
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        header = 7 if data[pos + 1] & 1 else 9
        yield data[pos:pos + length], header
        pos += length


adts_bytes = open(stereo, "rb").read()
raw_blocks = b"".join(frame[header:] for frame, header in adts_frames(adts_bytes))
open(path("stereo.raw"), "wb").write(raw_blocks)


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, v, n):
        self.value, self.count = (self.value << n) | v, self.count + n

    def bytes(self):
        pad = -self.count % 8
        return (self.value << pad).to_bytes((self.count + pad) // 8, "big")


# adif_header (ISO/IEC 14496-3, 1.A.2): VBR, one program configuration
# element for one channel pair at 44.1 kHz.
b = Bits()
for ch in b"ADIF":
    b.put(ch, 8)
b.put(0, 1)  # copyright_id_present
b.put(0, 1)  # original_copy
b.put(0, 1)  # home
b.put(1, 1)  # bitstream_type: variable rate
b.put(128000, 23)
b.put(0, 4)  # num_program_config_elements - 1
b.put(0, 4)  # element_instance_tag
b.put(1, 2)  # object_type: LC
b.put(4, 4)  # sampling_frequency_index: 44100
b.put(1, 4)  # num_front_channel_elements
b.put(0, 4)  # num_side_channel_elements
b.put(0, 4)  # num_back_channel_elements
b.put(0, 2)  # num_lfe_channel_elements
b.put(0, 3)  # num_assoc_data_elements
b.put(0, 4)  # num_valid_cc_elements
b.put(0, 3)  # mono, stereo, matrix mixdown absent
b.put(1, 1)  # front_element_is_cpe
b.put(0, 4)  # front_element_tag_select
b.put(0, -b.count % 8)  # byte_alignment
b.put(0, 8)  # comment_field_bytes
open(path("stereo.adif"), "wb").write(b.bytes() + raw_blocks)

r = run([VEXADEC, "-q", "--raw-pcm", "--format", "raw", "--rate", "44100", "--channels", "2",
         path("stereo.raw"), "-"])
check(r.returncode == 0 and r.stdout == d16, "raw data blocks decode to the same PCM as the ADTS stream")
r = run([VEXADEC, "-q", "--raw-pcm", "--rate", "44100", path("stereo.raw"), "-"])
check(r.returncode == 0 and r.stdout == d16, "raw data blocks, channels counted by the library")
r = run([VEXADEC, "-q", "--raw-pcm", path("stereo.adif"), "-"])
check(r.returncode == 0 and r.stdout == d16, "ADIF header, then the same blocks: the same PCM")
info = run([VEXADEC, "--info", path("stereo.adif")]).stdout.decode()
check("ADIF" in info and "44100 Hz" in info and "FL FR (program configuration element)" in info,
      "--info on ADIF names the PCE layout:\n" + info)
info = run([VEXADEC, "--info", "--format", "raw", "--rate", "44100", path("stereo.raw")]).stdout.decode()
check("layout:      FL FR (channel count)" in info,
      "--info on raw blocks: the layout comes from the channel count, not a PCE:\n" + info)

# ---- --info against ffprobe ----------------------------------------------------------------
probe = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", surround], capture_output=True, check=True)
packets = int(probe.stdout.decode().strip())
info = run([VEXADEC, "--info", surround]).stdout.decode()
check(f"frames:      {packets}\n" in info and "48000 Hz" in info and "channels:    6" in info
      and "FC FL FR BL BR LFE (ADTS channel_configuration 6)" in info and
      f"{packets * 1024 / 48000:.3f} s" in info, f"--info agrees with ffprobe ({packets} frames):\n" + info)

# ---- Damage -------------------------------------------------------------------------------
frames = list(adts_frames(adts_bytes))
# Frame 10 begins with a coupling channel element (id_syn_ele 2), which the
# library refuses; between frames 20 and 21 sit bytes that are no frame.
damaged = bytearray()
for i, (frame, header) in enumerate(frames):
    frame = bytearray(frame)
    if i == 10:
        frame[header] = (frame[header] & 0x1F) | (2 << 5)
    damaged += frame
    if i == 20:
        damaged += bytes([0xFF, 0xF1, 0x50, 0x80]) + bytes(range(60))
open(path("damaged.aac"), "wb").write(damaged)
r = run([VEXADEC, "--raw-pcm", path("damaged.aac"), path("damaged.pcm")])
err = r.stderr.decode()
offset10 = sum(len(f) for f, _ in frames[:10])
got = open(path("damaged.pcm"), "rb").read()
frame_bytes = 4096
check(r.returncode == 1 and f"frame 10 at byte offset {offset10} ({10 * 1024 / 44100:.3f} s): the frame "
      "holds a coupling channel element, which vexa does not decode (VEXA_ERR_COUPLING); replaced by "
      "silence" in err and "1 frame(s) replaced by silence, sync lost 1 time(s)" in err,
      "damage reported with frame, offset, time, plain words and code, exit status 1:\n" + err)
check(len(got) == len(d16) and got[10 * frame_bytes:11 * frame_bytes] == bytes(frame_bytes)
      and got[:10 * frame_bytes] == d16[:10 * frame_bytes] and got[-frame_bytes:] == d16[-frame_bytes:],
      "the failed frame became silence, the garbage was skipped, every other frame kept its place")
r = run([VEXADEC, "-q", "--strict", "--raw-pcm", path("damaged.aac"), "-"])
check(r.returncode == 1 and len(r.stdout) == 10 * frame_bytes, "--strict stops at the first error")

# ---- Messages and exit statuses ---------------------------------------------------------------
def lavfi(name, *codec):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=f=440:d=1", *codec, path(name)], check=True)
    return path(name)


def patched_headers(src, name, patch):
    """A copy of an ADTS stream with `patch(header)` applied to every frame header."""
    data = bytearray(open(src, "rb").read())
    pos = 0
    while pos + 7 <= len(data):
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        patch(data, pos)
        pos += length
    open(path(name), "wb").write(data)
    return path(name)


def set_index(index):
    def patch(d, pos):
        d[pos + 2] = (d[pos + 2] & 0xC3) | (index << 2)
    return patch


def set_profile(profile):
    def patch(d, pos):
        d[pos + 2] = (d[pos + 2] & 0x3F) | (profile << 6)
    return patch


open(path("empty.aac"), "wb").close()
open(path("random.bin"), "wb").write(bytes((i * 7919 + 13) % 251 for i in range(5000)))
first_length = len(frames[0][0])
flipped = bytearray(adts_bytes)  # frame 0's length field 128 bytes too long
wrong = first_length + 128
flipped[3] = (flipped[3] & 0xFC) | (wrong >> 11)
flipped[4] = (wrong >> 3) & 0xFF
flipped[5] = (flipped[5] & 0x1F) | ((wrong & 7) << 5)
open(path("flipped_first.aac"), "wb").write(flipped)
open(path("flipped_only.aac"), "wb").write(flipped[:first_length])
# Frame 100's length field 2048 bytes too long, in the middle of the stream.
offset100, length100 = sum(len(f) for f, _ in frames[:100]), len(frames[100][0])
flip100 = bytearray(adts_bytes)
wrong = length100 + 2048
flip100[offset100 + 3] = (flip100[offset100 + 3] & 0xFC) | (wrong >> 11)
flip100[offset100 + 4] = (wrong >> 3) & 0xFF
flip100[offset100 + 5] = (flip100[offset100 + 5] & 0x1F) | ((wrong & 7) << 5)
open(path("flip100.aac"), "wb").write(flip100)
# An M4A whose index follows its media data, cut inside the media data.
whole_m4a = open(lavfi("long.m4a", "-c:a", "aac"), "rb").read()
open(path("cut.m4a"), "wb").write(whole_m4a[:whole_m4a.find(b"mdat") + 4000])
last_frame_length = len(frames[-1][0])
cut_bytes = last_frame_length // 2
open(path("cut.aac"), "wb").write(adts_bytes[:-cut_bytes])
mono_main = lavfi("main.aac", "-c:a", "aac", "-profile:a", "aac_main")
mono_ltp = lavfi("ltp.aac", "-c:a", "aac", "-strict", "-2", "-profile:a", "aac_ltp")
cases = [
    # what, arguments, fragments of standard error, exit status
    ("MP3 input", [lavfi("a.mp3"), path("o.wav")], ["MPEG audio layer III (MP3)", "not AAC"], 4),
    ("WAV input", [lavfi("a.wav"), path("o.wav")], ["WAV file (RIFF/WAVE), not AAC"], 4),
    ("Ogg input", [lavfi("a.ogg", "-c:a", "libvorbis"), path("o.wav")], ["Ogg file", "not AAC"], 4),
    ("FLAC input", [lavfi("a.flac"), path("o.wav")], ["FLAC file, not AAC"], 4),
    # Containers vexadec reads (cli/tests/containers.py tests them in depth).
    ("MP4 input", [lavfi("a.m4a", "-c:a", "aac"), path("o.wav")], [], 0),
    ("MPEG-TS input", [lavfi("a.ts", "-c:a", "aac"), path("o.wav")], [], 0),
    ("random bytes", [path("random.bin"), path("o.wav")],
     ["no stream vexa recognises: no ADTS or ADIF header found (first bytes 0D 97 26"], 4),
    ("random bytes as raw blocks", ["--format", "raw", "--rate", "44100", path("random.bin"),
                                    path("o.wav")], ["(VEXA_ERR_"], 4),
    ("empty input", [path("empty.aac"), path("o.wav")], ["the input is empty"], 4),
    ("AAC Main profile", [mono_main, path("o.wav")],
     ["AAC Main profile: vexa decodes AAC-LC only (VEXA_ERR_HEADER)"], 4),
    ("AAC LTP profile", [mono_ltp, path("o.wav")],
     ["AAC LTP profile: vexa decodes AAC-LC only (VEXA_ERR_HEADER)"], 4),
    ("AAC SSR profile", [patched_headers(stereo, "ssr.aac", set_profile(2)), path("o.wav")],
     ["AAC SSR profile: vexa decodes AAC-LC only (VEXA_ERR_HEADER)"], 4),
    ("7350 Hz", [patched_headers(stereo, "r7350.aac", set_index(12)), path("o.wav")],
     ["sampling index 12 (7350 Hz) is not supported (VEXA_ERR_HEADER)"], 4),
    ("cut inside the last frame", [path("cut.aac"), path("cut.wav")],
     [f"the stream ends inside frame {len(frames) - 1} ({last_frame_length - cut_bytes} of "
      f"{last_frame_length} bytes present; frames count from 0)", "decoded with damage: the input ends inside its last frame"], 1),
    ("first frame's length damaged", [path("flipped_first.aac"), path("o.wav")],
     [f"frame 0 at byte offset 0 (0.000 s): its length points to byte offset {first_length + 128}, where "
      f"no frame header follows; resuming at byte offset {first_length}",
      "decoded with damage: sync lost 1 time(s)"], 1),
    ("a frame's length damaged mid-stream", [path("flip100.aac"), path("o.wav")],
     [f"frame 100 at byte offset {offset100} ({100 * 1024 / 44100:.3f} s): its length points to byte offset "
      f"{offset100 + length100 + 2048}, where no frame header follows; resuming at byte offset "
      f"{offset100 + length100}"], 1),
    ("--strict stops: nothing kept", ["--strict", path("flip100.aac"), path("o.wav")],
     ["decoding stopped early; nothing written to " + path("o.wav")], 1),
    ("an output in a missing folder", [stereo, path("no-folder/o.wav")],
     [f"cannot create {path('no-folder/o.wav')}: "], 3),
    ("--info with an output file", ["--info", stereo, path("o.wav")], ["too many arguments: '"], 2),
    ("--rate that AAC has not", ["--format", "raw", "--rate", "12345", path("stereo.raw"), path("o.wav")],
     ["--rate 12345 is not an AAC sampling rate; give 96000,"], 2),
    ("a transport stream given as --format mp4", ["--format", "mp4", path("a.ts"), path("o.wav")],
     ["--format mp4: the input looks like an MPEG transport stream, not an MP4/M4A file"], 4),
    ("an M4A given as --format adts", ["--format", "adts", path("long.m4a"), path("o.wav")],
     ["--format adts: the input looks like an MP4/M4A file, not an ADTS stream"], 4),
    ("an M4A cut inside its media data", [path("cut.m4a"), path("o.wav")],
     ["no 'moov' box", "the file seems cut"], 4),
    ("a lone frame whose length is damaged", [path("flipped_only.aac"), path("o.wav")],
     [f"the stream ends inside frame 0 ({first_length} of {first_length + 128} bytes present; "
      "frames count from 0)",
      "nothing decoded"], 4),
    ("--info on a cut stream", ["--info", path("cut.aac")], ["the stream ends inside frame"], 1),
    ("--info on a damaged stream", ["--info", path("damaged.aac")],
     ["frame 10 at byte offset", "(VEXA_ERR_COUPLING)", "no frame header; resuming at byte offset"], 1),
    ("--info on a clean stream", ["--info", stereo], [], 0),
    ("--rate against the header", ["--rate", "48000", stereo, path("o.wav")],
     ["warning: --rate 48000 ignored: the stream's header says 44100 Hz"], 0),
    ("--channels against the header", ["--channels", "6", stereo, path("o.wav")],
     ["warning: --channels 6 ignored: the stream's header says 2 channels"], 0),
    ("bad option", ["--bits", "18", stereo], ["--bits must be 16, 20 or 24"], 2),
    ("missing input", [path("missing.aac"), path("x.wav")], ["cannot open"], 3),
]
for what, args, fragments, status in cases:
    if os.path.exists(path("o.wav")):
        os.remove(path("o.wav"))
    r = run([VEXADEC, *args])
    err = r.stderr.decode()
    missing = [f for f in fragments if f not in err]
    check(r.returncode == status and not missing,
          f"{what}: exit status {r.returncode} (expected {status}), missing {missing}:\n{err}")
    if status == 4 or "--strict" in args:
        check(not os.path.exists(path("o.wav")), f"{what}: no output file left")
    check(".part" not in err, f"{what}: the temporary file is not named")

# ---- Output safety -------------------------------------------------------------------------
def windows_program():
    """vexadec.exe under wine: run through EMULATOR or a launcher script."""
    if VEXADEC.endswith(".exe") or any("wine" in os.path.basename(e) for e in EMULATOR):
        return True
    try:
        with open(VEXADEC, "rb") as f:
            head = f.read(4096)
        return head.startswith(b"#!") and b"wine" in head
    except OSError:
        return False


victim = path("victim.aac")
open(victim, "wb").write(adts_bytes)
os.symlink(victim, path("link.wav"))
os.link(victim, path("hard.wav"))
open(path("taken.wav"), "wb").write(b"keep me")
strict_pcm = path("strict.pcm")
safety_cases = [
    ("the input as output", [victim, victim], None, "is the input file; not writing over it", 2),
    ("the input as output, even with -y", ["-y", victim, victim], None, "is the input file", 2),
    ("a link to the input", ["-y", victim, path("link.wav")], None, "is the input file", 2),
    ("a hard link of the input", ["-y", victim, path("hard.wav")], None, "is the input file", 2),
]
# Under wine a redirected standard input is a handle that does not tell
# which file it is (GetFileInformationByHandle fails on it), so only the
# named forms are checked there.
if not windows_program():
    safety_cases.append(("standard input's file as output", ["-y", "-", victim], victim, "is the input file", 2))
safety_cases += [
    ("an existing output", [victim, path("taken.wav")], None,
     "taken.wav exists; give -y (--overwrite) to replace it", 2),
    ("a folder as output", [victim, WORK], None, "is a folder", 2),
    ("a device needs no -y", [victim, os.devnull], None, "", 0),
]
victim_kept = True
for what, args, stdin, fragment, status in safety_cases:
    with open(stdin or os.devnull, "rb") as source:
        r = subprocess.run(EMULATOR + [VEXADEC, "-q", *args], stdin=source, capture_output=True)
    check(r.returncode == status and fragment in r.stderr.decode(),
          f"{what}: exit status {r.returncode}: {r.stderr.decode()}")
    if open(victim, "rb").read() != adts_bytes:
        victim_kept = False
        open(victim, "wb").write(adts_bytes)  # so that one fault does not hide the next
check(victim_kept and open(path("taken.wav"), "rb").read() == b"keep me",
      "the input and the existing file are untouched")
r = run([VEXADEC, "-q", "-y", stereo, path("taken.wav")])
check(r.returncode == 0 and read_wav(open(path("taken.wav"), "rb").read())[1] == d16
      and not any(n.startswith("taken.wav.part") for n in os.listdir(WORK)),
      "-y replaces an existing file with the decode, through a temporary file that is gone")
r = run([VEXADEC, "-q", "--strict", "--raw-pcm", path("damaged.aac"), strict_pcm])
check(r.returncode == 1 and not os.path.exists(strict_pcm)
      and not any(n.startswith("strict.pcm") for n in os.listdir(WORK)),
      "--strict stopped: no output under the name, no temporary file left")
r = run([VEXADEC, "-q", "--strict", "--keep-partial", "--raw-pcm", path("damaged.aac"), strict_pcm])
check(r.returncode == 1 and open(strict_pcm, "rb").read() == d16[:10 * frame_bytes],
      "--keep-partial keeps what was decoded before --strict stopped")
check(not any(n.endswith(".part") for n in os.listdir(WORK)), "no temporary file is left anywhere")
if not EMULATOR and not windows_program():
    # Stopped half-way (input from a pipe that stops flowing): the PCM so far
    # is in the temporary file, nothing is under the output's name.
    import signal
    import time

    def decode_half_of_a_pipe(output):
        """Starts a decode of half the stream from a pipe that stays open and
        waits for PCM in OUTPUT.part; returns the process and whether it came."""
        proc = subprocess.Popen([VEXADEC, "-q", "-", output], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(adts_bytes[:len(adts_bytes) // 2])
        proc.stdin.flush()
        for _ in range(200):
            if os.path.exists(output + ".part") and os.path.getsize(output + ".part") > 0:
                return proc, True
            time.sleep(0.05)
        return proc, False

    live = path("interrupted.wav")
    proc, part_seen = decode_half_of_a_pipe(live)
    proc.kill()
    proc.wait()
    check(part_seen and os.path.exists(live + ".part") and not os.path.exists(live),
          "a decode killed half-way leaves its PCM in OUTPUT.part and nothing under OUTPUT")
    # Stopped by a signal it can see (Ctrl-C, SIGTERM): the temporary file goes too.
    for sig in (signal.SIGINT, signal.SIGTERM):
        stopped = path(f"stopped{int(sig)}.wav")
        proc, part_seen = decode_half_of_a_pipe(stopped)
        proc.send_signal(sig)
        proc.wait()
        check(part_seen and proc.returncode == -sig and not os.path.exists(stopped)
              and not os.path.exists(stopped + ".part"),
              f"{signal.Signals(sig).name} half-way: the temporary file is removed, nothing is under OUTPUT")

# The cut frame gets no silence: the output is every whole frame, as decoded.
cut_pcm = read_wav(open(path("cut.wav"), "rb").read())[1]
check(cut_pcm == d16[:-4096], f"cut stream: {len(cut_pcm)} bytes of PCM, the whole frames' {len(d16) - 4096}")
help_text = run([VEXADEC, "--help"]).stdout.decode()
check("Exit status" in help_text and "nothing decoded" in help_text, "--help documents the exit statuses")

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
