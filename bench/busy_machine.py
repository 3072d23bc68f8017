#!/usr/bin/env python3
"""The command's threaded paths on a machine whose every CPU is kept busy.

    bench/busy_machine.py TOOL IMAGE... [--runs N] [--idle]

Runs `report`, `files` and `map` on each image (bench/make_images.py makes
tree.img and tree-200k.img) with its own thread count and with
FATEXTENTS_THREADS=1, interleaved in the same run, unpinned, while
`stress-ng --cpu $(nproc)` keeps every CPU busy (--idle: without it). Prints
per row the median wall time of each and their spread (lowest to highest),
and the ratio threaded / one thread: at most 1.0 is the aim. Outputs go to
/dev/null. Needs stress-ng.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

COMMANDS = {
    "report": lambda image: ["report", image],
    "files": lambda image: ["files", image],
    "map": lambda image: ["map", image, "-"],
}


def time_run(tool, args, env):
    start = time.perf_counter()
    subprocess.run([tool] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("images", nargs="+")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--idle", action="store_true", help="no load: the idle-machine rows")
    options = parser.parse_args()

    stress = None
    if not options.idle:
        if shutil.which("stress-ng") is None:
            sys.exit("stress-ng not found (apt-get install stress-ng)")
        stress = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--quiet"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        time.sleep(2)  # every worker running
    try:
        threaded = dict(os.environ)
        threaded.pop("FATEXTENTS_THREADS", None)
        single = dict(threaded, FATEXTENTS_THREADS="1")
        print(f"{'row':<28} {'threads s (spread)':>24} {'1 thread s (spread)':>24} {'ratio':>6}")
        for image in options.images:
            name = os.path.basename(image)
            for command, make in COMMANDS.items():
                args = make(image)
                time_run(options.tool, args, threaded)  # the image in the page cache
                many, one = [], []
                for _ in range(options.runs):
                    many.append(time_run(options.tool, args, threaded))
                    one.append(time_run(options.tool, args, single))
                m, o = statistics.median(many), statistics.median(one)
                print(f"{command + ' ' + name:<28} "
                      f"{m:>8.3f} ({min(many):.3f}-{max(many):.3f})"
                      f"{o:>10.3f} ({min(one):.3f}-{max(one):.3f}) {m / o:>6.2f}",
                      flush=True)
    finally:
        if stress is not None:
            os.killpg(stress.pid, signal.SIGTERM)
            stress.wait()


if __name__ == "__main__":
    main()
