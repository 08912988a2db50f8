#!/usr/bin/env python3
"""Whole-process decoding time, side by side in one run on the same files:
vexadec (16-bit WAV to /dev/null) against ffmpeg (-threads 1, s16 output to
/dev/null) and faad (-w, WAV to stdout, sent to /dev/null). The runs are
interleaved round-robin, in a rotating order, so that load on the machine
falls on every program alike. Each run's CPU time (user + system, from
wait4) and wall time are taken; the table gives the median CPU time of each
program and how many times faster vexadec is, and the spread (coefficient
of variation) of vexadec's CPU times.

Usage: whole_process.py --vexadec PATH --streams DIR [--runs N] [--cpu CORE]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

STREAMS = ["stereo44", "mono48", "surround51", "transient", "stereo96", "lowrate"]


def commands(vexadec, path):
    cmds = {
        "vexadec": [vexadec, "-q", path, "/dev/null"],
        "vexadec_scalar": [vexadec, "-q", "--scalar", path, "/dev/null"],
    }
    if shutil.which("ffmpeg"):
        cmds["ffmpeg"] = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                          "-threads", "1", "-i", path, "-f", "s16le", "-y", "/dev/null"]
    if shutil.which("faad"):
        cmds["faad"] = ["faad", "-q", "-w", path]
    return cmds


def run_once(cmd):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(cmd)))
    return usage.ru_utime + usage.ru_stime, wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vexadec", required=True)
    ap.add_argument("--streams", required=True)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--cpu", type=int, default=None, help="pin to this core (children inherit)")
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})

    jobs = []  # (stream, program, command)
    for s in STREAMS:
        for name, cmd in commands(args.vexadec, os.path.join(args.streams, s + ".aac")).items():
            jobs.append((s, name, cmd))
    cpu = {(s, n): [] for s, n, _ in jobs}
    wall = {(s, n): [] for s, n, _ in jobs}
    for _, _, cmd in jobs:  # warm the page cache and the loader
        run_once(cmd)
    for r in range(args.runs):
        k = r % len(jobs)
        for s, n, cmd in jobs[k:] + jobs[:k]:
            c, w = run_once(cmd)
            cpu[(s, n)].append(c)
            wall[(s, n)].append(w)

    programs = [n for n in ["vexadec", "vexadec_scalar", "ffmpeg", "faad"]
                if any((s, n) in cpu for s in STREAMS)]
    others = [n for n in programs if n != "vexadec"]
    head = (["stream"] + ["%s ms" % n for n in programs] +
            ["vexadec vs %s" % n for n in others] + ["vexadec spread", "min wall vexadec/ffmpeg/faad ms"])
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for s in STREAMS:
        med = {n: statistics.median(cpu[(s, n)]) for n in programs}
        row = [s] + ["%.1f" % (1000 * med[n]) for n in programs]
        row += ["%.2f" % (med[n] / med["vexadec"]) for n in others]
        v = cpu[(s, "vexadec")]
        row.append("%.1f%%" % (100 * statistics.pstdev(v) / statistics.mean(v)))
        row.append("/".join("%.1f" % (1000 * min(wall[(s, n)]))
                            for n in ["vexadec", "ffmpeg", "faad"] if (s, n) in wall))
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
