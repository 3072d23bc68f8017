#!/usr/bin/env python3
"""Times `fatextents map` against `fatextents report` on one image, whole
process against whole process, in turns: each repeat runs both in an order
shuffled afresh (seeded), pinned to --cpus (taskset -c), each once untimed
first. The map goes to a file in a scratch directory beside nothing else.

    bench/map_bench.py --tool FATEXTENTS --image IMG --cpus 0-2 [--repeats N]

Prints JSON: the median and quartiles of each, in seconds, the SVG's size,
and the ratio map / report as the median of the per-repeat ratios with
their least and most.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import tempfile
import time


def spread(values):
    ordered = sorted(values)
    q = statistics.quantiles(ordered, n=4) if len(ordered) > 1 else [ordered[0]] * 3
    return {"median": statistics.median(ordered), "p25": q[0], "p75": q[2],
            "min": ordered[0], "max": ordered[-1]}


def timed(argv):
    start = time.perf_counter()
    # report and map exit 1 on damage found: a figure all the same.
    status = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    if status not in (0, 1):
        raise SystemExit(f"{' '.join(argv)}: exit status {status}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--cpus", default="0-2")
    parser.add_argument("--repeats", type=int, default=21)
    parser.add_argument("--label", default="")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        svg = os.path.join(scratch, "map.svg")
        pin = ["taskset", "-c", args.cpus, args.tool]
        commands = {"report": pin + ["report", args.image], "map": pin + ["map", args.image, svg]}
        for argv in commands.values():
            timed(argv)
        rng = random.Random(26)
        times = {name: [] for name in commands}
        for _ in range(args.repeats):
            order = list(commands)
            rng.shuffle(order)
            for name in order:
                times[name].append(timed(commands[name]))
        svg_bytes = os.path.getsize(svg)
    ratios = [m / r for m, r in zip(times["map"], times["report"])]
    print(json.dumps({"image": os.path.basename(args.image), "label": args.label,
                      "cpus": args.cpus, "repeats": args.repeats,
                      "report": spread(times["report"]), "map": spread(times["map"]),
                      "svg_bytes": svg_bytes, "map_over_report": spread(ratios)}, indent=1))


if __name__ == "__main__":
    main()
