#!/usr/bin/env python3
"""Compares the WAV files of two decoders file by file and prints one line
per file: identical, or where they differ. Both builds round floats alike
(SSE arithmetic, no contraction), so the files are expected to be the same
bytes; the one difference allowed is a sample moved by one LSB, which the
last bit of libm's pow or sin (glibc's against the MinGW runtime's) can
cause. Such files are named as that. Anything else (headers, lengths,
larger differences) fails.
  compare_wavs.py LIST   LIST: lines "NAME LINUX.wav WINDOWS.wav"
Exit status 1 when any file fails."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_pcm import decode  # noqa: E402


def data_chunk(blob):
    """(container bits, valid bits, offset and size of the data chunk)."""
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    pos, bits, valid = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack_from("<I", blob, pos + 4)[0]
        if tag == b"fmt ":
            bits = valid = struct.unpack_from("<H", blob, pos + 22)[0]
            if struct.unpack_from("<H", blob, pos + 8)[0] == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE
                valid = struct.unpack_from("<H", blob, pos + 26)[0]
        if tag == b"data":
            return bits, valid, pos + 8, min(size, len(blob) - pos - 8)
        pos += 8 + size + (size & 1)
    raise ValueError("no data chunk")


def compare(linux_path, windows_path):
    """(ok, text)."""
    a, b = open(linux_path, "rb").read(), open(windows_path, "rb").read()
    if a == b:
        return True, f"identical ({len(a)} bytes)"
    try:
        bits_a, valid_a, off_a, size_a = data_chunk(a)
        bits_b, _, off_b, size_b = data_chunk(b)
    except ValueError as e:
        return False, f"differ: {e}"
    if a[:off_a] != b[:off_b]:
        return False, "headers differ"
    if size_a != size_b:
        return False, f"data sizes differ: {size_a} and {size_b} bytes"
    x = decode(a[off_a:off_a + size_a], bits_a)
    y = decode(b[off_b:off_b + size_b], bits_b)
    # In LSB of the valid bits (20-bit samples sit in 24-bit containers).
    step = 1 << (bits_a - valid_a)
    diffs = [abs(p - q) // step for p, q in zip(x, y) if p != q]
    worst = max(diffs)
    text = f"{len(diffs)} of {len(x)} samples differ, at most by {worst} LSB"
    if worst <= 1:
        return True, text + " (libm: the last bit of pow or sin, the MinGW runtime's against glibc's)"
    return False, text


def main():
    failed = 0
    counts = {"identical": 0, "libm": 0}
    for line in open(sys.argv[1]):
        if not line.strip():
            continue
        name, linux_path, windows_path = line.split()
        ok, text = compare(linux_path, windows_path)
        print(f"{name:40s} {text}")
        if not ok:
            failed += 1
        elif text.startswith("identical"):
            counts["identical"] += 1
        else:
            counts["libm"] += 1
    print(f"{counts['identical']} identical, {counts['libm']} within one LSB (libm), {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
