#!/usr/bin/env python3
"""Compares two PCM files of little-endian samples (16 bits in two bytes,
20 or 24 bits in three): prints whether they are identical or how far
apart, and fails when they differ in length or by more than the tolerance.
  compare_pcm.py A B BITS TOLERANCE_LSB"""
import sys
from array import array


def samples(path, bits):
    return decode(open(path, "rb").read(), bits)


def decode(data, bits):
    """Little-endian samples: 16 bits in two bytes, 20 or 24 in three."""
    if bits == 16:
        a = array("h")
        a.frombytes(data[: len(data) // 2 * 2])
        if sys.byteorder != "little":
            a.byteswap()
        return a
    out = array("i")
    for i in range(0, len(data) - 2, 3):
        v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)
        out.append(v - (1 << 24) if v & 0x800000 else v)
    return out


def main():
    a_path, b_path, bits, tolerance = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    a, b = samples(a_path, bits), samples(b_path, bits)
    if len(a) != len(b):
        print(f"different lengths: {len(a)} and {len(b)} samples")
        return 1
    if len(a) == 0:
        print("both empty")
        return 1
    diffs = [abs(x - y) for x, y in zip(a, b) if x != y]
    loud = max(abs(x) for x in a)
    note = "" if loud else " (all silent)"
    if not diffs:
        print(f"identical, {len(a)} samples{note}")
        return 0
    print(f"differ in {len(diffs)} of {len(a)} samples, at most by {max(diffs)} LSB (tolerance {tolerance}){note}")
    return 0 if max(diffs) <= tolerance else 1


if __name__ == "__main__":
    sys.exit(main())
