#!/usr/bin/env python3
"""Makes tree-1m.img: a FAT32 volume of 2^22 clusters of 512 bytes holding
1,000,000 files in 10,000 directories (100 top directories of 100 each, 100
files in every one below), written here entry by entry: mkfs.fat lays out
the volume, this script writes the directories and both FATs (copying a
million files with mtools takes hours). Half the files have long names
("Photo 0000001.jpg"), half 8.3 names only ("D0000002.TXT"); sizes of 0 to
4 clusters; every tenth file of two clusters or more lies in pieces, every
other cluster, the clusters between left free. File data is not written
(the image is sparse). tree-1m-files.txt lists every file as an mtools path
("::/..."), as make_images.py's lists do.

Usage: make_million.py OUT_DIR
"""
import array
import os
import random
import struct
import subprocess
import sys

TOP = 100
SUBS = 100
FILES = 100
SIZES = [0, 300, 1000, 1500, 2000]
CLUSTER = 512
END = 0x0FFFFFFF


def lfn_checksum(short11):
    total = 0
    for byte in short11:
        total = (((total & 1) << 7) + (total >> 1) + byte) & 0xFF
    return total


def entries_for(long_name, short11, attributes, first, size):
    """The directory entries of one name: its long-name parts (when it has a
    long name), then the short entry."""
    out = bytearray()
    if long_name is not None:
        units = list(long_name.encode("utf-16-le"))
        chars = [units[i] | units[i + 1] << 8 for i in range(0, len(units), 2)]
        parts = (len(chars) + 12) // 13
        chars += [0x0000] + [0xFFFF] * (parts * 13 - len(chars) - 1) if len(chars) % 13 else []
        check = lfn_checksum(short11)
        for n in range(parts, 0, -1):
            piece = chars[(n - 1) * 13:n * 13]
            order = n | (0x40 if n == parts else 0)
            out += struct.pack("<B5HBBB6HH2H", order, *piece[0:5], 0x0F, 0, check, *piece[5:11], 0,
                               *piece[11:13])
    out += short11 + struct.pack("<BBBHHHHHHHI", attributes, 0, 0, 0, 0, 0, first >> 16, 0, 0,
                                 first & 0xFFFF, size)
    return out


def short_name(base, ext=""):
    return (base.ljust(8) + ext.ljust(3)).encode("ascii")


class Volume:
    def __init__(self, path):
        with open(path, "rb") as f:
            boot = f.read(512)
        self.reserved = struct.unpack_from("<H", boot, 14)[0]
        self.fats = boot[16]
        self.fat_sectors = struct.unpack_from("<I", boot, 36)[0]
        self.fsinfo = struct.unpack_from("<H", boot, 48)[0]
        total = struct.unpack_from("<I", boot, 32)[0]
        self.data = (self.reserved + self.fats * self.fat_sectors) * 512
        self.clusters = total - self.reserved - self.fats * self.fat_sectors
        self.fat = array.array("I", bytes(self.fat_sectors * 512))
        self.fat[0] = 0x0FFFFFF8
        self.fat[1] = 0x0FFFFFFF
        self.next = 3  # cluster 2 is the root's
        self.fat[2] = END

    def take(self, count, spread=False):
        """count clusters from the next free one on, chained; every other
        cluster when spread. Returns the first (0 for none)."""
        if count == 0:
            return 0
        step = 2 if spread else 1
        got = [self.next + i * step for i in range(count)]
        self.next = got[-1] + 1
        for a, b in zip(got, got[1:]):
            self.fat[a] = b
        self.fat[got[-1]] = END
        return got[0]


def make(out):
    image = os.path.join(out, "tree-1m.img")
    entries = 1 << 22
    fat_sectors = entries * 4 // 512
    total = 32 + 2 * fat_sectors + (entries - 2)
    if os.path.exists(image):
        os.remove(image)
    with open(image, "wb") as f:
        f.truncate(total * 512)
    subprocess.run(["mkfs.fat", "-a", "-F", "32", "-S", "512", "-s", "1", "-R", "32", "-f", "2",
                    "-n", "BENCH", image], check=True, stdout=subprocess.DEVNULL)
    v = Volume(image)
    rng = random.Random(11)
    paths = []
    directories = []  # (first cluster, bytes)
    number = 0

    def directory_bytes(own, parent, children):
        body = bytearray()
        if own != 2:
            body += entries_for(None, b".          ", 0x10, own, 0)
            body += entries_for(None, b"..         ", 0x10, 0 if parent == 2 else parent, 0)
        for child in children:
            body += child
        return body

    def clusters_for(nbytes):
        return max(1, (nbytes + CLUSTER - 1) // CLUSTER)

    # Sizes of the directories are known before their clusters are taken:
    # each is taken first, then what it holds.
    top_children = []
    top_first = []
    for t in range(TOP):
        top_name = f"Dir {t:03d}"
        sub_entries = []
        # 100 subdirectories of 3 entries each (two long-name parts at most:
        # "Sub 000" needs one), and the dot entries.
        sub_bytes = 64 + SUBS * 64
        first_top = v.take(clusters_for(sub_bytes))
        top_first.append(first_top)
        for s in range(SUBS):
            sub_name = f"Sub {s:03d}"
            files = []
            for _ in range(FILES):
                number += 1
                size = rng.choice(SIZES)
                if number % 2:
                    long_name = f"Photo {number:07d}.jpg"
                    short = short_name(f"P{number:07d}", "JPG")
                else:
                    long_name = None
                    short = short_name(f"D{number:07d}", "TXT")
                files.append((long_name, short, size))
            body_size = 64 + sum(32 * (1 + (2 if ln else 0)) for ln, _, _ in files)
            first_sub = v.take(clusters_for(body_size))
            children = []
            for long_name, short, size in files:
                count = (size + CLUSTER - 1) // CLUSTER
                spread = count >= 2 and rng.random() < 0.1
                first = v.take(count, spread)
                children.append(entries_for(long_name, short, 0x20, first, size))
                shown = long_name or short[:8].decode().rstrip() + "." + short[8:].decode().rstrip()
                paths.append(f"::/{top_name}/{sub_name}/{shown}")
            directories.append((first_sub, directory_bytes(first_sub, first_top, children)))
            sub_entries.append(entries_for(sub_name, short_name(f"SUB{s:03d}"), 0x10, first_sub, 0))
        directories.append((first_top, directory_bytes(first_top, 2, sub_entries)))
        top_children.append(entries_for(top_name, short_name(f"DIR{t:03d}"), 0x10, first_top, 0))
    root = bytearray(entries_for(None, short_name("BENCH"), 0x08, 0, 0))
    root += b"".join(top_children)
    root_first = 2
    extra = clusters_for(len(root)) - 1
    if extra:
        more = v.take(extra)
        v.fat[2] = more
    directories.append((root_first, bytes(root)))

    with open(image, "r+b") as f:
        for first, body in directories:
            # Each directory's clusters were taken together: consecutive
            # from first (the root's from 2, then its extra ones).
            cluster = first
            for at in range(0, len(body), CLUSTER):
                f.seek(v.data + (cluster - 2) * CLUSTER)
                f.write(body[at:at + CLUSTER])
                nxt = v.fat[cluster]
                cluster = nxt if nxt < 0x0FFFFFF8 else cluster + 1
        fat = v.fat.tobytes()
        for copy in range(v.fats):
            f.seek((v.reserved + copy * v.fat_sectors) * 512)
            f.write(fat)
        # FSInfo: the free count left unknown, the next-free hint past the
        # last cluster taken.
        f.seek(v.fsinfo * 512 + 488)
        f.write(struct.pack("<II", 0xFFFFFFFF, v.next))
    with open(os.path.join(out, "tree-1m-files.txt"), "w") as f:
        for path in paths:
            f.write(path + "\n")


if __name__ == "__main__":
    make(sys.argv[1])
