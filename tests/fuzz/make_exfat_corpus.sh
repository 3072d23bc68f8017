#!/usr/bin/env bash
# Makes the seed corpus of the exfat fuzz target: a small volume formatted by
# mkfs.exfat with little alignment and 512-byte clusters (its heap starts at
# 28 KiB), written through the FUSE driver on a loop device (a fragmented
# file, a subdirectory, long and non-ASCII names, an empty file, a
# contiguous one), then cut to the 48 KiB that hold everything written; a
# copy whose main boot sector is damaged (JumpBoot), so that the backup
# region is read;
# and a copy marked dirty. Needs root, losetup and /dev/fuse.
#
#   tests/fuzz/make_exfat_corpus.sh     # rewrites tests/fuzz/corpus/exfat/seed-*
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/exfat
work=$(mktemp -d)
loop=
cleanup() {
  if mountpoint -q "$work/m" 2>/dev/null; then umount "$work/m" || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fill() { head -c "$2" /dev/zero | tr '\0' "$3" >"$1"; }

img=$work/seed.img
truncate -s 2M "$img"
mkfs.exfat -b 4K -c 512 -L SEED "$img" >/dev/null
loop=$(losetup -f --show "$img")
mkdir "$work/m"
mount.exfat-fuse "$loop" "$work/m"
(
  cd "$work/m"
  printf 'hello\n' >hello.txt
  fill a.bin 2048 A; sync
  fill b.bin 1024 B; sync
  rm a.bin; sync
  fill frag.bin 5000 C
  mkdir 'Sub Dir'
  fill 'Sub Dir/café.TXT' 700 D
  : >empty.dat
  fill 'a name longer than fifteen units.txt' 10 E
)
umount "$work/m"
losetup -d "$loop"
loop=
fsck.exfat -n "$img" | grep -q ': clean\.'

mkdir -p "$out"
rm -f "$out"/seed-*
truncate -s 48K "$img"
cp "$img" "$out/seed-fuse-written"
cp "$img" "$out/seed-main-boot-damaged"
printf '\x00' | dd of="$out/seed-main-boot-damaged" bs=1 seek=0 conv=notrunc status=none
cp "$img" "$out/seed-dirty"
printf '\x02' | dd of="$out/seed-dirty" bs=1 seek=106 conv=notrunc status=none
