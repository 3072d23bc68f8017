#!/usr/bin/env python3
"""Before against after: two builds of fatextents timed in turns on the same
images, so that a change can be shown not to make a request or a report
slower.

    bench/ab.py --before BUILD_A --after BUILD_B --images DIR [--repeats N]

BUILD_A and BUILD_B are build directories configured with
-DFATEXTENTS_BUILD_BENCH=ON (bench/run.sh's build-bench is one), DIR the
images bench/make_images.py made (req-*.img, tree.img, tree-200k.img).

- Requests: each build's fatextents_bench runs the request benchmarks on the
  request images, the two builds alternating for --rounds rounds; a round
  gives each benchmark one time per build. The ratio of a benchmark is the
  median of its per-round ratios after / before, with their least and most.
- Commands: `fatextents report IMAGE` of each build, and with --commands
  (comma-separated) also `files` (files, files-json, files-csv), `map
  IMAGE -` (map) and `runs` on 50 files of the image's list,
  DIR/TREE-files.txt (runs, runs-json): whole process against whole
  process, in an order shuffled afresh every repeat (seeded), each run
  once untimed first; unpinned and on one CPU (taskset -c with the first
  CPU this process may run on). The ratio is the median of per-repeat
  ratios. --no-requests leaves the request rows out.

Prints one table: medians with quartiles, and the ratios with their spread.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time


def quartiles(values):
    ordered = sorted(values)
    if len(ordered) < 2:
        return ordered[0], ordered[0], ordered[0]
    q = statistics.quantiles(ordered, n=4)
    return q[0], statistics.median(ordered), q[2]


def tool_of(build):
    path = os.path.join(build, "fatextents")
    if not os.access(path, os.X_OK):
        sys.exit(f"ab: no fatextents in {build}")
    return path


def request_times(build, images, min_time):
    """One run of the build's request benchmarks: {name: microseconds}."""
    args = [os.path.join(build, "bench", "fatextents_bench"), "--benchmark_filter=^request",
            "--benchmark_format=json", f"--benchmark_min_time={min_time}"] + images
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"ab: {args[0]} failed: {result.stderr[:300]}")
    return {b["name"]: b["real_time"] for b in json.loads(result.stdout)["benchmarks"]}


def timed(args):
    start = time.perf_counter()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode not in (0, 1):  # 1: damage found, a figure all the same
        sys.exit(f"ab: {' '.join(args)} failed ({result.returncode})")
    return elapsed


def row(name, before, after, ratios, unit, scale):
    b25, b50, b75 = quartiles(before)
    a25, a50, a75 = quartiles(after)
    return (f"| {name} | {b50 * scale:.2f} {unit} [{b25 * scale:.2f}-{b75 * scale:.2f}] "
            f"| {a50 * scale:.2f} {unit} [{a25 * scale:.2f}-{a75 * scale:.2f}] "
            f"| {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f}) |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--images", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=21)
    parser.add_argument("--min-time", default="0.1")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--commands", default="report",
                        help="whole-process rows, comma-separated: report, files, files-json, "
                             "files-csv, map, runs, runs-json (runs: 50 files of the tree)")
    parser.add_argument("--requests", action=argparse.BooleanOptionalAction, default=True,
                        help="the request benchmarks (needs builds with the benchmarks)")
    args = parser.parse_args()

    builds = {"before": args.before, "after": args.after}
    requests = [os.path.join(args.images, f"req-{n}.img") for n in ("fat16", "16", "20", "22", "24")]
    requests = [p for p in requests if os.path.exists(p)]
    lines = ["| row | before | after | after / before (min-max) |", "|---|---|---|---|"]

    times = {side: {} for side in builds}
    ratios = {}
    for round_ in range(args.rounds if args.requests else 0):
        order = list(builds) if round_ % 2 == 0 else list(reversed(builds))
        got = {side: request_times(builds[side], requests, args.min_time) for side in order}
        for name, before in got["before"].items():
            after = got["after"].get(name)
            if after is None:
                continue
            times["before"].setdefault(name, []).append(before)
            times["after"].setdefault(name, []).append(after)
            ratios.setdefault(name, []).append(after / before)
    for name in sorted(ratios):
        lines.append(row(name, times["before"][name], times["after"][name], ratios[name], "us", 1))

    rng = random.Random(args.seed)
    cpu = str(sorted(os.sched_getaffinity(0))[0])

    def sample(tree):
        # 50 paths spread over the tree's list of files.
        with open(os.path.join(args.images, f"{tree}-files.txt")) as names:
            paths = [line.strip()[2:] for line in names if line.startswith("::/")]
        return paths[:: max(1, len(paths) // 50)][:50]

    commands = {"report": lambda tree, image: ["report", image],
                "files": lambda tree, image: ["files", image],
                "files-json": lambda tree, image: ["files", "--json", image],
                "files-csv": lambda tree, image: ["files", "--csv", image],
                "map": lambda tree, image: ["map", image, "-"],
                "runs": lambda tree, image: ["runs", image] + sample(tree),
                "runs-json": lambda tree, image: ["runs", "--json", image] + sample(tree)}
    for command, tree, pinned in ((c, t, p) for c in args.commands.split(",")
                                  for t in ("tree", "tree-200k") for p in (False, True)):
        image = os.path.join(args.images, f"{tree}.img")
        if not os.path.exists(image):
            continue
        cmds = {}
        for side, build in builds.items():
            cmd = [tool_of(build)] + commands[command](tree, image)
            cmds[side] = (["taskset", "-c", cpu] + cmd) if pinned else cmd
            timed(cmds[side])  # into the page cache
        runs = {side: [] for side in builds}
        for _ in range(args.repeats):
            order = list(builds)
            rng.shuffle(order)
            for side in order:
                runs[side].append(timed(cmds[side]))
        paired = [a / b for a, b in zip(runs["after"], runs["before"])]
        name = f"{command} {tree}" + (f", one CPU (taskset -c {cpu})" if pinned else ", unpinned")
        lines.append(row(name, runs["before"], runs["after"], paired, "ms", 1000))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
