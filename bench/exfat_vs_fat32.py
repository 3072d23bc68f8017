#!/usr/bin/env python3
"""`report` and `files` on an exFAT volume against a FAT32 one with the same
files, in the same run.

Makes (in OUT_DIR, at bench time) a staging tree of FILES files in a tree
four levels deep (sizes from 1 byte to 64 KiB, a fixed seed), copies it
onto a FAT32 volume (mkfs.fat, mcopy) and an exFAT volume (mkfs.exfat,
then cp through the FUSE driver on a loop device) of 1 GiB, or 16 KiB a
file when that is more (sparse files), both with
4 KiB clusters; then times each command on each volume, the two volumes
interleaved, pinned on CPUS, and prints medians, spread (min..max) and the
ratio exFAT / FAT32 of the medians. Needs root, /dev/fuse, losetup,
mkfs.exfat, mount.exfat-fuse, mkfs.fat and mtools.

Usage: exfat_vs_fat32.py TOOL OUT_DIR [--files N] [--runs N] [--cpus 0-2]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")

def volume_bytes(files):
    return max(1 << 30, ((files * 16384) >> 20) << 20)


def run(args, **kw):
    subprocess.run(args, check=True, env=ENV, stdout=subprocess.DEVNULL, **kw)


def make_tree(root, files, seed=27):
    rng = random.Random(seed)
    dirs = [root]
    for a in range(8):
        for b in range(6):
            for c in range(4):
                dirs.append(os.path.join(root, f"dir {a}", f"sub {b}", f"leaf {c}"))
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    for i in range(files):
        d = dirs[rng.randrange(len(dirs))]
        size = min(65536, int(rng.expovariate(1 / 6000)) + 1)
        with open(os.path.join(d, f"File number {i:06d}.dat"), "wb") as f:
            f.write(bytes([i & 0xFF]) * size)


def make_fat32(path, tree, size):
    with open(path, "wb") as f:
        f.truncate(size)
    run(["mkfs.fat", "-F", "32", "-S", "512", "-s", "8", path])
    names = [os.path.join(tree, n) for n in sorted(os.listdir(tree))]
    run(["mcopy", "-s", "-Q", "-i", path] + names + ["::/"])


def make_exfat(path, tree, mnt, size):
    with open(path, "wb") as f:
        f.truncate(size)
    run(["mkfs.exfat", "-c", "4K", path])
    loop = subprocess.run(["losetup", "-f", "--show", path], check=True,
                          capture_output=True, text=True).stdout.strip()
    os.makedirs(mnt, exist_ok=True)
    try:
        run(["mount.exfat-fuse", loop, mnt])
        try:
            for n in sorted(os.listdir(tree)):
                run(["cp", "-r", os.path.join(tree, n), mnt + "/"])
            run(["sync"])
        finally:
            run(["umount", mnt])
    finally:
        run(["losetup", "-d", loop])
    run(["fsck.exfat", "-n", path])


def time_once(cpus, tool, args):
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", cpus, tool] + args, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tool")
    p.add_argument("out")
    p.add_argument("--files", type=int, default=30000)
    p.add_argument("--runs", type=int, default=15)
    p.add_argument("--cpus", default="0-2")
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)
    fat32 = os.path.join(a.out, "same-fat32.img")
    exfat = os.path.join(a.out, "same-exfat.img")
    stamp = os.path.join(a.out, f"same-{a.files}.stamp")
    if not os.path.exists(stamp):
        tree = os.path.join(a.out, "same-tree")
        shutil.rmtree(tree, ignore_errors=True)
        make_tree(tree, a.files)
        make_fat32(fat32, tree, volume_bytes(a.files))
        make_exfat(exfat, tree, os.path.join(a.out, "same-mnt"), volume_bytes(a.files))
        shutil.rmtree(tree)
        open(stamp, "w").close()
    # Both images in the page cache before the first timed run.
    for img in (fat32, exfat):
        for cmd in ("report", "files"):
            time_once(a.cpus, a.tool, [cmd, img])
    times = {(cmd, img): [] for cmd in ("report", "files") for img in ("FAT32", "exFAT")}
    for r in range(a.runs):
        order = [("FAT32", fat32), ("exFAT", exfat)]
        if r % 2:
            order.reverse()
        for cmd in ("report", "files"):
            for name, img in order:
                times[(cmd, name)].append(time_once(a.cpus, a.tool, [cmd, img]))
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print(f"{a.files} files, {a.runs} runs each, interleaved, taskset -c {a.cpus}, "
          f"load average {' '.join(load)}")
    print(f"{'command':8} {'volume':6} {'median ms':>10} {'min..max ms':>16}")
    for cmd in ("report", "files"):
        med = {}
        for name in ("FAT32", "exFAT"):
            t = times[(cmd, name)]
            med[name] = statistics.median(t)
            print(f"{cmd:8} {name:6} {med[name] * 1000:10.1f} "
                  f"{min(t) * 1000:7.1f}..{max(t) * 1000:<7.1f}")
        print(f"{cmd:8} ratio exFAT/FAT32 {med['exFAT'] / med['FAT32']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
