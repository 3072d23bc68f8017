#!/usr/bin/env python3
"""Times `fatextents files` against `fatextents report` on one image.

Each is a whole process, output to /dev/null: `report IMAGE`, `files IMAGE`,
`files --json IMAGE` and `files --csv IMAGE`, run in turns, one of each per
repeat (the order rotated every repeat), so that a busy moment of the machine
touches them alike. Each is run once untimed first, so that the image is in
the page cache.

Prints one JSON object on stdout: per command the median, the quartiles and
the extremes in seconds, and per form of `files` the ratio of its median to
report's, with the spread of the ratio over the repeats (each repeat's
files time over the same repeat's report time).

Usage: files_vs_report.py --fatextents BUILD/fatextents --image tree.img [--repeats 21]
"""
import argparse
import json
import statistics
import subprocess
import sys
import time


def timed(args):
    start = time.perf_counter()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"files_vs_report: {' '.join(args)} failed ({result.returncode}): "
                 f"{result.stderr.decode(errors='replace')[:300]}")
    return elapsed


def spread(values):
    ordered = sorted(values)
    q = statistics.quantiles(ordered, n=4) if len(ordered) >= 2 else [ordered[0]] * 3
    return {"median": statistics.median(ordered), "q1": q[0], "q3": q[2],
            "min": ordered[0], "max": ordered[-1]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fatextents", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--repeats", type=int, default=21)
    a = parser.parse_args()

    commands = {
        "report": [a.fatextents, "report", a.image],
        "files": [a.fatextents, "files", a.image],
        "files_json": [a.fatextents, "files", "--json", a.image],
        "files_csv": [a.fatextents, "files", "--csv", a.image],
    }
    for args in commands.values():
        timed(args)
    names = list(commands)
    times = {name: [] for name in names}
    for repeat in range(a.repeats):
        turn = names[repeat % len(names):] + names[:repeat % len(names)]
        for name in turn:
            times[name].append(timed(commands[name]))

    result = {"image": a.image, "repeats": a.repeats}
    for name in names:
        result[name + "_s"] = spread(times[name])
    for name in names[1:]:
        ratios = [f / r for f, r in zip(times[name], times["report"])]
        result[name + "_over_report"] = {
            "of_medians": result[name + "_s"]["median"] / result["report_s"]["median"],
            "per_repeat": spread(ratios),
        }
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
