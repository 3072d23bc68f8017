#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets from real FAT images.

Every volume is formatted by mkfs.fat and filled by mtools (long names,
nested directories, a directory of several clusters, a fragmented file, the
paging file). To keep the seeds a few KiB each, a volume is then shrunk
without touching what the tools wrote into it: both FATs are cut down to the
sectors that hold the entries of clusters in use, the FAT32 reserved region
to the boot and FSInfo sectors, the data region to the clusters in use, and
the BPB's FAT size and sector counts are lowered by what was cut, so that the
count of data clusters, which decides the FAT type, stays what it was.

    python3 tests/fuzz/make_corpus.py            # rewrites tests/fuzz/corpus/*/seed-*

Needs mkfs.fat (dosfstools) and mtools. Regression cases (corpus/*/regress-*)
are not touched.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Volume-target header: flags, a first-cluster hint, then '|'-separated paths
# ended by a NUL, then the image (see fuzz_volume.cpp).
SHORT_PATH_FROM_IMAGE = 0
SHORT_PATH_AS_GIVEN = 1
SHORT_PATH_DENIED = 2
USE_HINT = 1 << 2
REUSE_CLUSTERS = 1 << 3
OPEN_TWICE = 1 << 4
REOPEN = 1 << 5
FAILING_DEVICE = 1 << 6


def device_fault(op, call, short_bytes=0):
    """The hint bits that pick the failing call (see fuzz_volume.cpp)."""
    return (op << 8) | ((call - 1) << 11) | (short_bytes << 17)


def run(argv, **kwargs):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=env, **kwargs)


class Image:
    def __init__(self, workdir, name, fat_bits, size_kib, sector=512, cluster_sectors=1,
                 root_entries=None):
        self.path = os.path.join(workdir, name + ".img")
        self.workdir = workdir
        argv = ["mkfs.fat", "-C", "-F", str(fat_bits), "-S", str(sector), "-s",
                str(cluster_sectors), "-n", "SEED", "-i", "1234ABCD"]
        if root_entries is not None:
            argv += ["-r", str(root_entries)]
        run(argv + [self.path, str(size_kib)])
        self.counter = 0
        self.cluster_bytes = sector * cluster_sectors

    def mkdir(self, path):
        run(["mmd", "-i", self.path, "::" + path])

    def write(self, path, size, fill=b"x"):
        self.counter += 1
        local = os.path.join(self.workdir, "f%d" % self.counter)
        with open(local, "wb") as out:
            out.write((fill * size)[:size])
        run(["mcopy", "-D", "o", "-i", self.path, local, "::" + path])

    def delete(self, path):
        run(["mdel", "-i", self.path, "::" + path])

    def data(self):
        with open(self.path, "rb") as f:
            return f.read()


def fill_tree(image):
    """The same tree on every volume: 8.3 names and long names, nesting,
    a directory that spans several clusters, a fragmented file."""
    image.write("/README.TXT", 100)
    image.write("/Long File Name.txt", 300)
    image.mkdir("/SUBDIR")
    image.mkdir("/SUBDIR/INNER")
    image.write("/SUBDIR/INNER/FILE.TXT", 300)
    image.mkdir("/My Documents")
    image.write("/My Documents/Caf\u00e9 No\u00ebl.jpg", 600)
    for i in range(8):
        image.write("/My Documents/entry %02d with a long name.txt" % i, 0)
    image.write("/A.BIN", 520)
    image.write("/B.BIN", 520)
    image.write("/C.BIN", 520)
    image.delete("/B.BIN")
    image.write("/FRAG.DAT", 1500)  # the hole B.BIN left, then after C.BIN
    image.write("/pagefile.sys", 200)


def fill_small(image):
    """A smaller tree for volumes of large sectors or clusters."""
    image.write("/README.TXT", 100)
    image.mkdir("/SUBDIR")
    image.mkdir("/SUBDIR/INNER")
    image.write("/SUBDIR/INNER/FILE.TXT", 300)
    if image.cluster_bytes >= 4096:
        return
    image.write("/A.BIN", 10)
    image.write("/B.BIN", 10)
    image.write("/C.BIN", 10)
    image.delete("/B.BIN")
    image.write("/FRAG.DAT", image.cluster_bytes + 10)


def shrink(data):
    """The volume cut down to the clusters in use, as described above."""
    bps, spc, rsvd, nfat, root_ent, tot16, _media, fatsz16 = struct.unpack_from(
        "<HBHBHHBH", data, 11)
    tot32, fatsz32 = struct.unpack_from("<II", data, 32)
    fat32 = fatsz16 == 0
    fatsz = fatsz32 if fat32 else fatsz16
    total = tot16 if tot16 != 0 else tot32
    width = 4 if fat32 else 2
    root_sectors = (root_ent * 32 + bps - 1) // bps
    clusters = (total - rsvd - nfat * fatsz - root_sectors) // spc
    fat12 = not fat32 and clusters < 4085
    fat = data[rsvd * bps:(rsvd + fatsz) * bps]
    entries = len(fat) * 2 // 3 if fat12 else len(fat) // width
    mask = 0x0FFFFFFF if fat32 else 0xFFFF
    last_used = 2
    for c in range(2, entries):
        if fat12:  # two entries in three bytes
            pair = struct.unpack_from("<H", fat, c * 3 // 2)[0]
            value = pair >> 4 if c & 1 else pair & 0xFFF
        else:
            value = struct.unpack_from("<I" if fat32 else "<H", fat, c * width)[0] & mask
        if value != 0:
            last_used = c
    fat_bytes = (last_used * 3 // 2 + 2) if fat12 else (last_used + 1) * width
    new_fatsz = (fat_bytes + bps - 1) // bps
    new_rsvd = 2 if fat32 else rsvd
    old_data = (rsvd + nfat * fatsz + root_sectors) * bps
    cluster_bytes = spc * bps

    boot = bytearray(data[:new_rsvd * bps])
    new_total = total - (rsvd - new_rsvd) - nfat * (fatsz - new_fatsz)
    struct.pack_into("<H", boot, 14, new_rsvd)
    if fat32:
        struct.pack_into("<I", boot, 36, new_fatsz)
        struct.pack_into("<H", boot, 50, 0)  # no backup boot sector is kept
    else:
        struct.pack_into("<H", boot, 22, new_fatsz)
    if tot16 != 0 and new_total < 0x10000:
        struct.pack_into("<H", boot, 19, new_total)
    else:
        struct.pack_into("<HI", boot, 19, 0, 0)
        struct.pack_into("<I", boot, 32, new_total)
    out = bytes(boot)
    out += fat[:new_fatsz * bps] * nfat
    out += data[(rsvd + nfat * fatsz) * bps:old_data]
    out += data[old_data:old_data + (last_used - 1) * cluster_bytes]
    return out


class Crafted:
    """A FAT16 volume built byte by byte (one FAT, 512-byte sectors and
    clusters), held up to its last cluster in use: the shapes that make a
    whole-volume walk cost their product or their depth squared, small."""

    def __init__(self, clusters=4100, root_entries=64):
        self.clusters = clusters
        self.root_entries = root_entries
        self.fat_sectors = ((clusters + 2) * 2 + 511) // 512
        self.root_sector = 1 + self.fat_sectors
        self.first_data = self.root_sector + root_entries * 32 // 512
        self.fat = [0] * (clusters + 2)
        self.fat[0], self.fat[1] = 0xFFF8, 0xFFFF
        self.root = bytearray(root_entries * 32)
        self.data = {}  # cluster: bytearray(512)

    def chain(self, clusters, end=0xFFFF):
        for i, c in enumerate(clusters):
            self.fat[c] = clusters[i + 1] if i + 1 < len(clusters) else end

    def entries(self, cluster, raw):
        """Writes 32-byte entries from slot 0 of the root (cluster None) or
        of a chain followed through the FAT."""
        if cluster is None:
            self.root[:len(raw)] = raw
            return
        while raw:
            block = self.data.setdefault(cluster, bytearray(512))
            block[:min(512, len(raw))] = raw[:512]
            raw = raw[512:]
            cluster = self.fat[cluster]

    def image(self):
        boot = bytearray(512)
        boot[0:3] = b"\xeb\x3c\x90"
        boot[3:11] = b"CRAFTED "
        total = self.first_data + self.clusters
        struct.pack_into("<HBHBHHBH", boot, 11, 512, 1, 1, 1, self.root_entries,
                         total if total < 0x10000 else 0, 0xF8, self.fat_sectors)
        if total >= 0x10000:
            struct.pack_into("<I", boot, 32, total)
        boot[54:62] = b"FAT16   "
        boot[510:512] = b"\x55\xaa"
        fat = bytearray(self.fat_sectors * 512)
        for c, v in enumerate(self.fat):
            struct.pack_into("<H", fat, 2 * c, v)
        held = max(self.data) - 1 if self.data else 0
        data = bytearray(held * 512)
        for c, block in self.data.items():
            data[(c - 2) * 512:(c - 1) * 512] = block
        return bytes(boot) + bytes(fat) + bytes(self.root) + bytes(data)


def short_entry(name11, attributes, first, size=0):
    return struct.pack("<11sB8xHHHHI", name11.encode("latin-1"), attributes, first >> 16, 0, 0,
                       first & 0xFFFF, size)


def long_entries(name, name11):
    checksum = 0
    for ch in name11.encode("latin-1"):
        checksum = (((checksum & 1) << 7) + (checksum >> 1) + ch) & 0xFF
    units = [ord(c) for c in name]
    pieces = (len(units) + 12) // 13
    if len(units) % 13:
        units.append(0)
    units += [0xFFFF] * (pieces * 13 - len(units))
    out = b""
    for piece in range(pieces, 0, -1):
        u = units[(piece - 1) * 13:piece * 13]
        e = struct.pack("<B5HBBB6HH2H", piece | (0x40 if piece == pieces else 0), *u[0:5], 0x0F,
                        0, checksum, *u[5:11], 0, *u[11:13])
        out += e
    return out


def walk_shapes():
    """Small versions of the hostile shapes, for the walk target."""
    shapes = {}
    # Root files that all start inside one chain.
    v = Crafted()
    v.chain(list(range(2, 4102)))
    v.entries(None, b"".join(short_entry("F%07d BIN" % i, 0x20, 2 + i * 64, (4100 - i * 64) * 512)
                             for i in range(64)))
    shapes["files-into-one-chain"] = v.image()
    # A directory of 16 clusters whose entries all start inside it.
    v = Crafted()
    v.chain(list(range(2, 18)))
    v.entries(None, short_entry("LOOP       ", 0x10, 2))
    v.entries(2, b"".join(short_entry("D%07d   " % i, 0x10, 2 + i % 16) for i in range(256)))
    shapes["directory-into-itself"] = v.image()
    # Directory chains that run into each other, one in a circle, and files
    # cross-linked and circular.
    v = Crafted()
    v.chain([10, 11, 12])
    v.chain([20, 21], 11)
    v.chain([30, 31], 30)
    v.chain([40, 41, 42])
    v.chain([50], 41)
    v.chain([60, 61], 60)
    v.entries(None, b"".join([short_entry("A          ", 0x10, 10),
                              short_entry("B          ", 0x10, 11),
                              short_entry("C          ", 0x10, 20),
                              short_entry("D          ", 0x10, 30),
                              short_entry("X       BIN", 0x20, 40, 1536),
                              short_entry("Y       BIN", 0x20, 50, 1024),
                              short_entry("Z       BIN", 0x20, 60, 1024)]))
    for c in (10, 11, 12, 20, 21, 30, 31):
        v.entries(c, b"".join(short_entry("C%02d%04d BIN" % (c, i), 0x20, 0, 0)
                              for i in range(16)))
    v.entries(12, short_entry("SUB        ", 0x10, 21))
    shapes["shared-directory-chains"] = v.image()
    # A tree deeper than PATH_MAX: 20 levels of 255-character names.
    v = Crafted()
    levels = 20
    names = [("Level %d " % d).ljust(255, "n") for d in range(levels)]
    v.entries(None, long_entries(names[0], "DEEPDI~1   ") + short_entry("DEEPDI~1   ", 0x10, 2))
    for d in range(levels):
        first = 2 + 2 * d
        v.chain([first, first + 1])
        raw = short_entry(".          ", 0x10, first) + short_entry("..         ", 0x10, 0)
        if d + 1 < levels:
            raw += long_entries(names[d + 1], "DEEPDI~1   ") + short_entry(
                "DEEPDI~1   ", 0x10, first + 2)
        raw += short_entry("BACK       ", 0x10, first)
        v.entries(first, raw)
    shapes["deeper-than-path-max"] = v.image()
    return shapes


def volume_seed(flags, hint, paths, image):
    return struct.pack("<BI", flags, hint) + "|".join(paths).encode("utf-8") + b"\0" + image


def write_seed(target, name, content):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as out:
        out.write(content)


LONG_PATHS = ["C:\\My Documents\\Caf\u00e9 No\u00ebl.jpg", "C:\\FRAG.DAT",
              "C:\\My Documents\\entry 07 with a long name.txt"]
SHORT_PATHS = ["C:\\SUBDIR\\INNER\\FILE.TXT", "C:\\FRAG.DAT", "C:\\A.BIN", "C:\\"]


def main():
    for target in ("volume", "short_path", "boot_sector", "walk"):
        directory = os.path.join(CORPUS, target)
        if os.path.isdir(directory):
            for name in os.listdir(directory):
                if name.startswith("seed-"):
                    os.remove(os.path.join(directory, name))
    workdir = tempfile.mkdtemp(prefix="fatextents-corpus-")
    try:
        volumes = {
            "fat16": Image(workdir, "fat16", 16, 4096, root_entries=32),
            "fat16-4k": Image(workdir, "fat16-4k", 16, 20480, sector=4096, root_entries=128),
            "fat16-2k-clusters": Image(workdir, "fat16-2k", 16, 16384, cluster_sectors=4,
                                       root_entries=64),
            "fat32": Image(workdir, "fat32", 32, 34816),
        }
        for name, image in volumes.items():
            (fill_tree if name in ("fat16", "fat32") else fill_small)(image)
        small12 = Image(workdir, "fat12", 12, 256, root_entries=32)
        fill_tree(small12)

        for name, image in volumes.items():
            whole = image.data()
            small = shrink(whole)
            bps = struct.unpack_from("<H", whole, 11)[0]
            full = name in ("fat16", "fat32")
            write_seed("volume", name + "-from-image",
                       volume_seed(SHORT_PATH_FROM_IMAGE | REUSE_CLUSTERS, 0,
                                   LONG_PATHS if full else ["c:\\subdir\\inner\\file.txt"],
                                   small))
            write_seed("volume", name + "-short-paths",
                       volume_seed(SHORT_PATH_AS_GIVEN | REUSE_CLUSTERS | REOPEN, 0,
                                   SHORT_PATHS, small))
            write_seed("short_path", name, b"\x50" +
                       (b"C:\\My Documents\\entry 07 with a long name.txt\0" if full
                        else b"C:\\subdir\\inner\\file.txt\0") + small)
            write_seed("walk", name, b"\x10" + small)
            write_seed("boot_sector", name, whole[:bps])
            write_seed("boot_sector", name + "-shrunk", small[:bps])
        fat16 = shrink(volumes["fat16"].data())
        write_seed("volume", "fat16-pagefile",
                   volume_seed(SHORT_PATH_DENIED | USE_HINT | OPEN_TWICE, 5, ["C:\\pagefile.sys"],
                               fat16))
        # Cut in the FAT and in the middle of the data: reads come back short.
        write_seed("volume", "fat16-cut-in-fat",
                   volume_seed(SHORT_PATH_AS_GIVEN, 0, SHORT_PATHS, fat16[:700]))
        # The same volume on a failing device: the fifth read fails, or the
        # third comes back with 100 bytes.
        write_seed("volume", "fat16-fifth-read-fails",
                   volume_seed(SHORT_PATH_AS_GIVEN | FAILING_DEVICE | REUSE_CLUSTERS,
                               device_fault(2, 5), SHORT_PATHS, fat16))
        write_seed("volume", "fat16-third-read-short",
                   volume_seed(SHORT_PATH_AS_GIVEN | FAILING_DEVICE, device_fault(6, 3, 100),
                               SHORT_PATHS, fat16))
        fat32 = shrink(volumes["fat32"].data())
        write_seed("volume", "fat32-cut-in-data",
                   volume_seed(SHORT_PATH_AS_GIVEN, 0, SHORT_PATHS, fat32[:len(fat32) - 4096]))
        twelve = small12.data()
        write_seed("short_path", "fat12", b"\x21C:\\SUBDIR\\INNER\\..\\INNER\\file.txt\0"
                   + twelve[:20 * 1024])
        write_seed("short_path", "fat16-deep", b"\x0bC:/SUBDIR/INNER/FILE.TXT\0" + fat16)
        write_seed("boot_sector", "fat12", twelve[:512])
        write_seed("walk", "fat12", b"\x10" + shrink(twelve))
        # The walk target: a cell count byte (1 + byte x 64 cells), then
        # the volume.
        for cells, (name, image) in enumerate(walk_shapes().items()):
            write_seed("walk", name, bytes([cells * 3]) + image)
    finally:
        shutil.rmtree(workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
