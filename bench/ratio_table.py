#!/usr/bin/env python3
"""Turns the JSON of vexa_decode_bench (run with repetitions) into a table:
frames per second of each decoder per stream (median of the repetitions)
and how many times faster vexa's vector path is than each other decoder,
from the median CPU times of the same run. The spread column is the
largest coefficient of variation among the stream's decoders.

Usage: ratio_table.py BENCH.json
"""

import json
import sys

DECODERS = ["vexa_vector", "vexa_scalar", "vexa_all_bytes", "ffmpeg_s16", "ffmpeg_float",
            "faad"]


def main(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    median, cv = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        _, stream, decoder = b["run_name"].split("/")
        if b["aggregate_name"] == "median":
            median[(stream, decoder)] = b
        elif b["aggregate_name"] == "cv":
            cv[(stream, decoder)] = b["cpu_time"]
    streams = []
    for stream, _ in median:
        if stream not in streams:
            streams.append(stream)
    present = [d for d in DECODERS if any((s, d) in median for s in streams)]
    others = [d for d in present if d != "vexa_vector"]
    head = ["stream"] + ["%s fps" % d for d in present] + \
        ["vector / %s" % d for d in others] + ["spread"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for s in streams:
        row = [s]
        for d in present:
            b = median.get((s, d))
            row.append("%.0f" % b["frames_per_s"] if b else "-")
        base = median[(s, "vexa_vector")]["cpu_time"]
        for d in others:
            b = median.get((s, d))
            row.append("%.2f" % (b["cpu_time"] / base) if b else "-")
        spread = max((cv.get((s, d), 0.0) for d in present), default=0.0)
        row.append("%.1f%%" % (100.0 * spread))
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
