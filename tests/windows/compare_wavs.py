#!/usr/bin/env python3
"""Compares the WAV files of two decoders file by file and prints one line
per file: identical, or where they differ. Both builds round floats alike
(SSE arithmetic, no contraction), so the files are expected to be the same
bytes; the one difference allowed is a sample moved by one LSB, which the
last bit of libm's pow or sin (glibc's against msvcrt's) can cause. Such
files are named as that. Anything else (headers, lengths, larger
differences) fails.
  compare_wavs.py LIST   LIST: lines "NAME LINUX.wav WINDOWS.wav"
Exit status 1 when any file fails."""
import struct
import sys
from array import array


def data_chunk(blob):
    """(bits per sample, offset and size of the data chunk)."""
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    pos, bits = 12, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack_from("<I", blob, pos + 4)[0]
        if tag == b"fmt ":
            bits = struct.unpack_from("<H", blob, pos + 22)[0]
        if tag == b"data":
            return bits, pos + 8, min(size, len(blob) - pos - 8)
        pos += 8 + size + (size & 1)
    raise ValueError("no data chunk")


def samples(blob, bits):
    if bits == 16:
        a = array("h")
        a.frombytes(blob[: len(blob) // 2 * 2])
        if sys.byteorder != "little":
            a.byteswap()
        return a
    step = bits // 8
    return [int.from_bytes(blob[i:i + step], "little", signed=True) for i in range(0, len(blob) - step + 1, step)]


def compare(linux_path, windows_path):
    """(ok, text)."""
    a, b = open(linux_path, "rb").read(), open(windows_path, "rb").read()
    if a == b:
        return True, f"identical ({len(a)} bytes)"
    try:
        bits_a, off_a, size_a = data_chunk(a)
        bits_b, off_b, size_b = data_chunk(b)
    except ValueError as e:
        return False, f"differ: {e}"
    if a[:off_a] != b[:off_b]:
        return False, "headers differ"
    if size_a != size_b:
        return False, f"data sizes differ: {size_a} and {size_b} bytes"
    x = samples(a[off_a:off_a + size_a], bits_a)
    y = samples(b[off_b:off_b + size_b], bits_b)
    diffs = [abs(p - q) for p, q in zip(x, y) if p != q]
    worst = max(diffs)
    text = f"{len(diffs)} of {len(x)} samples differ, at most by {worst} LSB"
    if worst <= 1:
        return True, text + " (libm: pow/sin last bit, msvcrt against glibc)"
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
