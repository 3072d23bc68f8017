#!/usr/bin/env python3
"""Times the whole-volume exports on one tree image, as bench/run.sh runs it:

- every entry through EnumerateFATEntries with a callback that only counts
  (fatextents_volume_walk entries), against `fatextents report`, both whole
  processes on one CPU (taskset -c CPU), in turns shuffled afresh each
  repeat (seeded), each run once untimed first so that the image is in the
  page cache; also the walk's own time inside its process;
- the host's alternative of today, GetFATFileExtents for every path: the
  paths of FILE_LIST, every STEP-th of them timed in one process and the
  mean multiplied by their number;
- GetFATFreeRuns against an aligned read of the first FAT, and against the
  least look at every byte (the same pieces read, each ORed together while
  it is in the cache), in turns inside one process on the same CPU
  (fatextents_volume_walk free);
- the walk's peak memory (VmHWM) above the process before it, against the
  FAT's size.

Prints one JSON object on stdout.
"""
import argparse
import json
import random
import statistics
import subprocess
import sys
import time


def spread(values):
    ordered = sorted(values)
    q = statistics.quantiles(ordered, n=4) if len(ordered) > 1 else [ordered[0]] * 3
    return {"median": statistics.median(ordered), "p25": q[0], "p75": q[2],
            "min": ordered[0], "max": ordered[-1], "runs": len(ordered)}


def run(args):
    start = time.perf_counter()
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    # report exits 1 on damage found: a figure all the same.
    if result.returncode not in (0, 1):
        sys.exit(f"volume_walk: {' '.join(args[:5])} failed ({result.returncode}): "
                 f"{result.stderr.decode(errors='replace')[:300]}")
    return elapsed, result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the fatextents command")
    parser.add_argument("--walk", required=True, help="fatextents_volume_walk")
    parser.add_argument("--image", required=True)
    parser.add_argument("--files", required=True, help="the image's paths, ::/ a line")
    parser.add_argument("--cpu", default="0")
    parser.add_argument("--repeats", type=int, default=21)
    parser.add_argument("--path-step", type=int, default=50)
    args = parser.parse_args()

    pin = ["taskset", "-c", args.cpu]
    report = pin + [args.tool, "report", args.image]
    entries = pin + [args.walk, "entries", args.image]
    for warm in (report, entries):
        run(warm)
    times = {"report": [], "entries": []}
    inside = []
    peaks = []
    rng = random.Random(25)
    for _ in range(args.repeats):
        order = ["report", "entries"]
        rng.shuffle(order)
        for which in order:
            elapsed, out = run(report if which == "report" else entries)
            times[which].append(elapsed)
            if which == "entries":
                figures = json.loads(out)
                inside.append(figures["seconds"])
                peaks.append(figures["hwm_after_kib"] - figures["hwm_before_kib"])
                walked = figures
    ratios = [e / r for e, r in zip(times["entries"], times["report"])]

    _, out = run(pin + [args.walk, "paths", args.image, args.files, str(args.path_step)])
    paths = json.loads(out)
    _, out = run(pin + [args.walk, "free", args.image, str(args.repeats * 10)])
    free = json.loads(out)

    print(json.dumps({
        "image": args.image,
        "entries_count": walked["entries"],
        "report": spread(times["report"]),
        "entries": spread(times["entries"]),
        "entries_over_report": spread(ratios),
        "entries_in_process": spread(inside),
        "paths": paths,
        "paths_all_seconds": paths["per_path"] * paths["paths_about"],
        "free": free,
        "peak_above_kib": max(peaks),
        "fat_kib": walked["fat_kib"],
    }, indent=1))


if __name__ == "__main__":
    main()
