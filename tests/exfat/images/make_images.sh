#!/usr/bin/env bash
# Makes the exFAT test images: formatted by mkfs.exfat (exfatprogs), written
# through the FUSE driver (mount.exfat-fuse on a loop device), checked clean
# by fsck.exfat -n, and recorded by The Sleuth Kit: NAME.tsk holds the
# output of `fls -r -p -u` and of `istat` for every file and directory
# (its attribute, size, write time and sector lines), which the tests read
# as their oracle. Needs root, losetup and /dev/fuse.
#
#   tests/exfat/images/make_images.sh OUT_DIR [NAME...]
#
# writes OUT_DIR/NAME.img, OUT_DIR/NAME.tsk and OUT_DIR/NAME.img.gz (gzip
# -9n) for each image (all of them by default): basic, fragmented, sector4k.
# The committed images are the .img.gz and .tsk files of one run.
set -euo pipefail
out=${1:?usage: make_images.sh OUT_DIR [NAME...]}
shift
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(basic fragmented sector4k)
mkdir -p "$out"
out=$(cd "$out" && pwd)
mnt=$out/mnt
loop=
cleanup() {
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  loop=
}
trap cleanup EXIT

# fill FILE BYTES CHAR: a file of BYTES bytes of CHAR.
fill() { head -c "$2" /dev/zero | tr '\0' "$3" >"$1"; }

# The §12 layout of the format notes, and names that need more than ASCII.
write_basic() {
  printf 'hello exfat\n' >hello.txt
  fill a.bin 8192 A; sync
  fill b.bin 4096 B; sync
  rm a.bin; sync
  fill frag.bin 20000 C          # 2 clusters in a.bin's hole, then past b.bin
  mkdir sub
  printf x >sub/Inner.TXT
  : >empty.dat
  printf 'long\n' >A_rather_long_file_name.txt
  mkdir -p 'sub/Deeper Dir'
  fill 'sub/Deeper Dir/café crème.txt' 5000 D
  fill '日本語のファイル名.txt' 100 E
  fill 'emoji 😀 name.bin' 4097 F  # a surrogate pair; one byte into a second cluster
  fill 'MiXeD CaSe.TxT' 1 G
  fill "$(printf 'n%.0s' {1..200}).txt" 10 H   # a name of 204 units: 14 name entries
}

# Files grown in turns and holes filled by larger files: chains that jump,
# and a directory of many entries over several clusters.
write_fragmented() {
  for i in $(seq 1 30); do fill "small$i.bin" 1536 S; done
  sync
  for i in $(seq 1 2 30); do rm "small$i.bin"; done
  sync
  fill hole_filler.bin 30000 F     # through the holes the deleted files left
  : >grow_a.log
  : >grow_b.log
  for i in $(seq 1 12); do
    fill chunk 700 a; cat chunk >>grow_a.log; sync
    fill chunk 900 b; cat chunk >>grow_b.log; sync
  done
  rm chunk
  mkdir many
  for i in $(seq 1 120); do printf '%s' "$i" >"many/entry number $i.txt"; done
  sync
  mkdir many/late
  fill many/late/after.bin 3000 L
}

# 4096-byte sectors (a loop device of that sector size), 8 KiB clusters.
write_sector4k() {
  fill big.bin 300000 Z
  mkdir dir
  fill dir/one.txt 10 o
  fill dir/two.txt 9000 t; sync
  rm dir/one.txt; sync
  fill dir/three.bin 20000 h
}

make_image() {
  local name=$1 img=$out/$1.img sector=512 mkfs=()
  case $name in
    basic) size=4M ;;
    fragmented) size=4M; mkfs=(-c 512) ;;
    sector4k) size=4M; sector=4096; mkfs=(-c 8K) ;;
    *) echo "unknown image $name" >&2; exit 2 ;;
  esac
  rm -f "$img"
  truncate -s "$size" "$img"
  loop=$(losetup -f --show --sector-size "$sector" "$img")
  mkfs.exfat -L "${name^^}" "${mkfs[@]}" "$loop" >/dev/null
  mkdir -p "$mnt"
  mount.exfat-fuse "$loop" "$mnt"
  (cd "$mnt" && "write_$name")
  umount "$mnt"
  losetup -d "$loop"
  loop=
  fsck.exfat -n "$img" >"$out/$name.fsck" 2>&1 || { cat "$out/$name.fsck" >&2; exit 1; }
  grep -q ': clean\.' "$out/$name.fsck" || { cat "$out/$name.fsck" >&2; exit 1; }
  {
    echo '### fls -r -p -u'
    fls -r -p -u "$img"
    fls -r -p -u "$img" | awk -F'\t' '$1 ~ /^[rd]\/[rd] [0-9]+:$/ && $2 !~ /^\$|\(Volume Label Entry\)$/ {
        split($1, f, " "); sub(":", "", f[2]); print f[2] }' |
      while read -r inode; do
        echo "### istat $inode"
        # The lines the tests read: the size, then the sectors.
        istat "$img" "$inode" | sed -n '/^File Attributes:/p; /^Size:/p; /^Written:/p; /^Sectors:/,$p'
      done
  } >"$out/$name.tsk"
  gzip -9n -c "$img" >"$img.gz"
}

for n in "${names[@]}"; do make_image "$n"; done
