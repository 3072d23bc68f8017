#!/usr/bin/env python3
"""Times `fatextents report` against mshowfat and The Sleuth Kit on one image.

- report: `fatextents report IMAGE`, output to /dev/null, median of REPEATS;
  `fatextents --version` the same way, for the cost of starting the process;
  with --read-floor and --plan, the floor as a process of its own
  (fatextents_read_floor: the FAT into fresh memory, ordinary and huge pages,
  and every directory cluster, read once). These are run in turns, one of
  each per repeat, so that a busy moment of the machine touches them alike.
- mshowfat: one run over every file of FILE_LIST ("::/..." paths), median of
  REPEATS. When the list does not fit one command line it is split into as few
  runs as fit, and their times are added (the count of runs is printed).
- The Sleuth Kit: `fls -r -p -F -u IMAGE`, then `istat IMAGE INODE` for each
  file it lists, one process per file as a user would. istat runs for a
  sample of files spread evenly over the list (all of them with --tsk-all),
  and its mean time is multiplied by the number of files.

Prints one JSON object on stdout. Every tool's output goes to /dev/null, and
each tool is run once untimed first so that the image is in the page cache.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

ARG_BYTES = 1_500_000  # well under ARG_MAX (2 MiB) with the environment


def timed(args):
    start = time.perf_counter()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"compare_tools: {' '.join(args[:3])} ... failed ({result.returncode}): "
                 f"{result.stderr.decode(errors='replace')[:300]}")
    return elapsed


def chunks(paths):
    out, current, size = [], [], 0
    for p in paths:
        if current and size + len(p) + 9 > ARG_BYTES:
            out.append(current)
            current, size = [], 0
        current.append(p)
        size += len(p) + 9
    if current:
        out.append(current)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fatextents", help="the fatextents command; report is skipped without it")
    parser.add_argument("--image", required=True)
    parser.add_argument("--files", required=True, help="file list, one ::/ path a line")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--read-floor", help="fatextents_read_floor, for the floor as a process")
    parser.add_argument("--plan", help="what it reads (fatextents_walk_floor's third argument)")
    parser.add_argument("--istat-sample", type=int, default=300)
    parser.add_argument("--tsk-all", action="store_true")
    a = parser.parse_args()

    with open(a.files, encoding="utf-8") as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    result = {"files": len(paths)}

    if a.fatextents and os.access(a.fatextents, os.X_OK):
        runs_of = {
            "report_s": [a.fatextents, "report", a.image],
            # What starting the process costs, which no in-process floor includes.
            "startup_s": [a.fatextents, "--version"],
        }
        if a.read_floor and a.plan:
            runs_of["floor_process_s"] = [a.read_floor, a.image, a.plan]
            runs_of["floor_process_huge_s"] = [a.read_floor, a.image, a.plan, "--huge-pages"]
        for args in runs_of.values():
            timed(args)
        times = {key: [] for key in runs_of}
        for _ in range(a.repeats):
            for key, args in runs_of.items():
                times[key].append(timed(args))
        for key, values in times.items():
            result[key] = statistics.median(values)

    runs = chunks(paths)
    mshowfat = [["mshowfat", "-i", a.image] + chunk for chunk in runs]
    for args in mshowfat:
        timed(args)
    result["mshowfat_runs"] = len(runs)
    result["mshowfat_s"] = statistics.median(
        sum(timed(args) for args in mshowfat) for _ in range(max(1, min(3, a.repeats // 2))))

    fls = ["fls", "-r", "-p", "-F", "-u", a.image]
    listing = subprocess.run(fls, stdout=subprocess.PIPE, check=True).stdout.decode(errors="replace")
    inodes = []
    for line in listing.splitlines():
        head, _, name = line.partition("\t")
        if "(Volume Label Entry)" in name or not head.startswith("r/r "):
            continue
        inodes.append(head[4:].rstrip(":"))
    result["fls_s"] = statistics.median(timed(fls) for _ in range(3))
    result["tsk_files"] = len(inodes)
    if a.tsk_all or a.istat_sample >= len(inodes):
        sample = inodes
    else:
        step = len(inodes) / a.istat_sample
        sample = [inodes[int(i * step)] for i in range(a.istat_sample)]
    timed(["istat", a.image, sample[0]])
    istat_total = sum(timed(["istat", a.image, inode]) for inode in sample)
    result["istat_sampled"] = len(sample)
    result["istat_mean_s"] = istat_total / len(sample)
    result["tsk_s"] = result["fls_s"] + result["istat_mean_s"] * len(inodes)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
