#!/usr/bin/env python3
"""Makes the benchmark images with mkfs.fat and mtools, into OUT_DIR.

req-16.img, req-20.img, req-22.img, req-24.img: FAT32 volumes whose FAT
holds 2^16, 2^20, 2^22 and 2^24 entries (2^N - 2 data clusters of 512 bytes:
FATs of 256 KiB, 4 MiB, 16 MiB and 64 MiB), sparse files. req-fat16.img: a
FAT16 volume of 65,524 clusters of 512 bytes, as many as FAT16 allows (a FAT
of 256 sectors, 128 KiB, room for 2^16 entries). Each holds
"/Level One/Level Two/Level Three/Target File.bin" with 40 long-named
neighbours in every directory on the way, so that the walk searches several
clusters at each level.

tree.img: a FAT32 volume of 2^20 clusters of 2 KiB with about 29,000 files in
a tree six levels deep; a third of the files were deleted after the first
copy and larger files copied into the holes, so many of those are
fragmented. tree-files.txt lists every file as an mtools path ("::/...").
tree-200k.img and tree-200k-files.txt: the same volume size with about
200,000 files in 1,365 directories. tree-1m.img and tree-1m-files.txt:
1,000,000 files, written entry by entry (make_million.py).

Usage: make_images.py OUT_DIR
"""
import os
import random
import shutil
import subprocess
import sys

import make_million

ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")
TARGET_DIRS = ["Level One", "Level Two", "Level Three"]
TARGET_FILE = "Target File.bin"


def run(args):
    subprocess.run(args, check=True, env=ENV, stdout=subprocess.DEVNULL)


def mkfs_fat32(path, fat_entries, sectors_per_cluster):
    """A FAT32 volume whose FAT holds exactly fat_entries entries."""
    clusters = fat_entries - 2
    fat_sectors = fat_entries * 4 // 512
    total = 32 + 2 * fat_sectors + clusters * sectors_per_cluster
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.truncate(total * 512)
    run(["mkfs.fat", "-a", "-F", "32", "-S", "512", "-s", str(sectors_per_cluster),
         "-R", "32", "-f", "2", "-n", "BENCH", path])


def mkfs_fat16(path):
    """A FAT16 volume of the most clusters FAT16 allows: 65,524 of one sector,
    behind one reserved sector, two FATs of 256 sectors and a root region of
    512 entries."""
    clusters = 65524
    total = 1 + 2 * 256 + 32 + clusters
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.truncate(total * 512)
    run(["mkfs.fat", "-a", "-F", "16", "-S", "512", "-s", "1", "-R", "1", "-r", "512",
         "-f", "2", "-n", "BENCH", path])


def write_file(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def make_request_image(out, name, mkfs, scratch):
    image = os.path.join(out, f"req-{name}.img")
    mkfs(image)
    src = os.path.join(scratch, f"req-{name}")
    shutil.rmtree(src, ignore_errors=True)
    level = src
    for name in TARGET_DIRS:
        level = os.path.join(level, name)
        os.makedirs(level)
        for i in range(40):
            write_file(os.path.join(level, f"Neighbour file number {i:02d}.txt"), 700)
    write_file(os.path.join(level, TARGET_FILE), 256 * 1024)
    # Neighbours first, so that the target lies behind them in every directory.
    run(["mcopy", "-s", "-i", image, os.path.join(src, TARGET_DIRS[0]), "::/"])
    shutil.rmtree(src)


def restart_allocation(image):
    """Points FSI_Nxt_Free at cluster 2, so that the next copies fill the
    holes from the start of the volume instead of going on after the last
    cluster allocated."""
    with open(image, "r+b") as f:
        boot = f.read(512)
        fsinfo = int.from_bytes(boot[48:50], "little")
        f.seek(fsinfo * 512 + 492)
        f.write((2).to_bytes(4, "little"))


def make_tree(out, scratch, name, branching, files_per_dir, sizes, big_sizes):
    """A FAT32 volume of 2^20 clusters of 2 KiB holding a tree six levels deep,
    branching directories below each, files_per_dir (a range) files in each;
    a third of the files deleted after the first copy and larger files
    copied into the holes (one for every 30 files, big_sizes). Writes NAME.img
    and NAME-files.txt."""
    image = os.path.join(out, f"{name}.img")
    mkfs_fat32(image, 1 << 20, 4)
    rng = random.Random(7)
    src = os.path.join(scratch, name)
    shutil.rmtree(src, ignore_errors=True)
    files = []  # paths relative to src

    def fill(rel, depth):
        os.makedirs(os.path.join(src, rel), exist_ok=True)
        for _ in range(rng.randint(*files_per_dir)):
            base = f"Photo {len(files):05d}.jpg" if rng.random() < 0.5 else f"doc{len(files):05d}.txt"
            write_file(os.path.join(src, rel, base), rng.choice(sizes))
            files.append(os.path.join(rel, base))
        if depth < 5:
            for j in range(branching):
                fill(os.path.join(rel, f"Dir {depth}-{j}"), depth + 1)

    fill("", 0)
    run(["mcopy", "-s", "-i", image] + [os.path.join(src, e) for e in sorted(os.listdir(src))]
        + ["::/"])
    # Holes: delete every third file, then copy larger files into them.
    doomed = files[::3]
    for start in range(0, len(doomed), 2000):
        run(["mdel", "-i", image] + ["::/" + p for p in doomed[start:start + 2000]])
    restart_allocation(image)
    kept = [p for i, p in enumerate(files) if i % 3 != 0]
    big = []
    for i, rel in enumerate(files[::30]):
        path = os.path.join(os.path.dirname(rel), f"Big file {i:04d}.bin")
        write_file(os.path.join(src, path), rng.choice(big_sizes))
        big.append(path)
    by_dir = {}
    for rel in big:
        by_dir.setdefault(os.path.dirname(rel), []).append(rel)
    for rel_dir, paths in by_dir.items():
        run(["mcopy", "-i", image] + [os.path.join(src, p) for p in paths]
            + ["::/" + rel_dir + ("/" if rel_dir else "")])
    with open(os.path.join(out, f"{name}-files.txt"), "w") as f:
        for rel in kept + big:
            f.write("::/" + rel + "\n")
    shutil.rmtree(src)


def make_tree_image(out, scratch):
    """tree.img: about 29,000 files in 364 directories."""
    make_tree(out, scratch, "tree", 3, (90, 150), [0, 300, 1500, 3000, 6000, 12000, 30000],
              [40000, 120000, 400000])


def make_large_tree_image(out, scratch):
    """tree-200k.img: the same volume with about 200,000 files in 1,365
    directories, smaller ones so that they fit."""
    make_tree(out, scratch, "tree-200k", 4, (190, 230), [0, 300, 1500, 3000, 6000],
              [8000, 20000, 40000])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    scratch = os.path.join(out, "scratch")
    os.makedirs(scratch, exist_ok=True)
    for bits in (16, 20, 22, 24):
        make_request_image(out, str(bits), lambda image, b=bits: mkfs_fat32(image, 1 << b, 1),
                           scratch)
    make_request_image(out, "fat16", mkfs_fat16, scratch)
    make_tree_image(out, scratch)
    make_large_tree_image(out, scratch)
    make_million.make(out)
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
