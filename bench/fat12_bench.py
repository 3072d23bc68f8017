#!/usr/bin/env python3
"""FAT12 against FAT32: `fatextents report` and `fatextents files` on a FAT12
volume and on a FAT32 one that hold the same files, timed in the same run.

    bench/fat12_bench.py --tool BUILD/fatextents [--dir DIR] [--repeats N]

Both volumes are made here, at bench time, by mkfs.fat and mtools: a FAT12
volume of 4,084 clusters of 512 bytes (the most FAT12 numbers) and a FAT32
volume of 512-byte clusters, each given the same tree (directories of small
files, every third file deleted and larger files written into the holes, so
that they are fragmented), as many files as the FAT12 volume holds. Each
command runs once untimed (into the page cache), then --repeats times per
volume, the two volumes in an order shuffled afresh every repeat (seeded),
whole process against whole process, pinned with taskset on one CPU and on
three (--cpus, default 0 and 0-2). The ratio of a row is the median of its
per-repeat ratios FAT12 / FAT32, with their quartiles, least and most.

Prints one table: medians with quartiles, and the ratios with their spread.
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

DIRECTORIES = 41
FILES_PER_DIRECTORY = 80
SMALL = 300           # one cluster
LARGE = 3 * 512 + 1   # four clusters, over the holes


def run(argv):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=env)


def make_tree(root):
    """The local tree both volumes get, and the files deleted afterwards."""
    deleted = []
    for d in range(DIRECTORIES):
        directory = os.path.join(root, "Folder %02d" % d)
        os.makedirs(directory)
        for f in range(FILES_PER_DIRECTORY):
            name = "file number %03d.txt" % f
            with open(os.path.join(directory, name), "wb") as out:
                out.write((b"%d/%d\n" % (d, f)) * (SMALL // 8) + b"x" * (SMALL % 8))
            if f % 3 == 0:
                deleted.append("::/Folder %02d/%s" % (d, name))
    large = os.path.join(root, "large")
    os.makedirs(large)
    for i in range(len(deleted) // 4):
        with open(os.path.join(large, "grown %04d.bin" % i), "wb") as out:
            out.write(b"g" * LARGE)
    return deleted, large


def make_volume(path, fat_bits, size_kib, tree, deleted, large, total_sectors=None):
    argv = ["mkfs.fat", "-C", "-F", str(fat_bits), "-s", "1", "-n", "BENCH"]
    if fat_bits == 12:
        argv += ["-r", "512"]
    run(argv + [path, str(size_kib)])
    if total_sectors is not None:
        # mkfs.fat stops FAT12 a few clusters short of 4,084; the FAT it made
        # is long enough for the rest.
        with open(path, "r+b") as f:
            f.seek(19)
            f.write(struct.pack("<H", total_sectors))
    folders = [os.path.join(tree, name) for name in sorted(os.listdir(tree)) if name != "large"]
    run(["mcopy", "-s", "-i", path] + folders + ["::/"])
    for start in range(0, len(deleted), 200):
        run(["mdel", "-i", path] + deleted[start:start + 200])
    if fat_bits == 32:
        # mtools allocates on FAT32 from FSInfo's next-free hint, past the
        # holes; pointed back at cluster 2 it fills them first, as it does
        # on FAT12, so that both volumes are fragmented alike.
        with open(path, "r+b") as f:
            boot = f.read(64)
            bytes_per_sector, = struct.unpack_from("<H", boot, 11)
            fs_info, = struct.unpack_from("<H", boot, 48)
            f.seek(fs_info * bytes_per_sector + 492)  # FSI_Nxt_Free
            f.write(struct.pack("<I", 2))
    run(["mmd", "-i", path, "::/Grown"])
    grown = [os.path.join(large, name) for name in sorted(os.listdir(large))]
    for start in range(0, len(grown), 200):
        run(["mcopy", "-i", path] + grown[start:start + 200] + ["::/Grown/"])


def quartiles(values):
    ordered = sorted(values)
    q = statistics.quantiles(ordered, n=4)
    return q[0], statistics.median(ordered), q[2]


def timed(args):
    start = time.perf_counter()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"fat12_bench: {' '.join(args)} failed ({result.returncode})")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dir", help="where the volumes go (default: a temporary directory)")
    parser.add_argument("--repeats", type=int, default=41)
    parser.add_argument("--cpus", default="0,0-2", help="taskset CPU lists, one row each")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    work = args.dir or tempfile.mkdtemp(prefix="fatextents-fat12-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        tree = os.path.join(work, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        deleted, large = make_tree(tree)
        volumes = {"FAT12": os.path.join(work, "fat12.img"),
                   "FAT32": os.path.join(work, "fat32.img")}
        for path in volumes.values():
            if os.path.exists(path):
                os.remove(path)
        # 1 reserved + 2 FATs of 12 sectors + 32 root sectors + 4,084 clusters.
        make_volume(volumes["FAT12"], 12, 2072, tree, deleted, large, total_sectors=57 + 4084)
        make_volume(volumes["FAT32"], 32, 34 * 1024, tree, deleted, large)
        for name, path in volumes.items():
            listing = subprocess.run([args.tool, "report", path], capture_output=True, text=True)
            if listing.returncode != 0:
                sys.exit(f"fat12_bench: report on the {name} volume: {listing.stderr}")
            lines = [l for l in listing.stdout.splitlines()
                     if l.startswith(("FAT type", "Clusters", "Entries", "Fragmented"))]
            print(f"{name}: " + "; ".join(" ".join(l.split()) for l in lines))

        rng = random.Random(args.seed)
        out = ["| command, CPUs | FAT32 median [quartiles] | FAT12 median [quartiles] "
               "| FAT12 / FAT32 median [quartiles] (min-max) |", "|---|---|---|---|"]
        for cpus in args.cpus.split(","):
            for command in ("report", "files"):
                cmds = {name: ["taskset", "-c", cpus, args.tool, command, path]
                        for name, path in volumes.items()}
                for cmd in cmds.values():
                    timed(cmd)  # into the page cache
                times = {name: [] for name in cmds}
                for _ in range(args.repeats):
                    order = list(cmds)
                    rng.shuffle(order)
                    for name in order:
                        times[name].append(timed(cmds[name]))
                ratios = [a / b for a, b in zip(times["FAT12"], times["FAT32"])]
                b25, b50, b75 = quartiles(times["FAT32"])
                a25, a50, a75 = quartiles(times["FAT12"])
                r25, r50, r75 = quartiles(ratios)
                out.append(f"| {command}, taskset -c {cpus} "
                           f"| {b50 * 1000:.2f} ms [{b25 * 1000:.2f}-{b75 * 1000:.2f}] "
                           f"| {a50 * 1000:.2f} ms [{a25 * 1000:.2f}-{a75 * 1000:.2f}] "
                           f"| {r50:.3f} [{r25:.3f}-{r75:.3f}] "
                           f"({min(ratios):.3f}-{max(ratios):.3f}) |")
        print("\n".join(out))
    finally:
        if not args.dir:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
