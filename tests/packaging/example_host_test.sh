#!/usr/bin/env bash
# Builds the example host (examples/fragmented_files.c) against an installed
# tree with pkg-config, as its comment says, and runs it on a volume made by
# mkfs.fat and mtools with files in pieces, inside a whole-disk image: the
# fragmented files it counts and the largest free run it finds must be those
# the command's report gives for the same volume, and a dirty volume must be
# refused.
#
#   example_host_test.sh EXAMPLE PREFIX LIBDIR TOOL WORK
set -euo pipefail
example=$1
prefix=$2
libdir=$3
tool=$4
work=$5

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
flags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs fatextents)
# shellcheck disable=SC2086 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$example" $flags -o "$work/fragmented_files" ||
  fail "the example does not build with pkg-config's flags: $flags"
export LD_LIBRARY_PATH=$prefix/$libdir MTOOLS_SKIP_CHECK=1

volume=$work/volume.img
mkfs.fat -C -F 16 -s 1 "$volume" 16384 >/dev/null
for i in $(seq 1 12); do
  head -c $((700 * i)) /dev/zero >"$work/f$i"
  mcopy -i "$volume" "$work/f$i" "::/small $i.bin"
done
for i in 2 4 6 8 10; do mdel -i "$volume" "::/small $i.bin"; done
head -c 20000 /dev/zero >"$work/big"
mcopy -i "$volume" "$work/big" "::/Big In Pieces.bin"
disk=$work/disk.img
truncate -s 24M "$disk"
printf 'label: dos\nstart=2048, size=32768, type=6\n' | sfdisk -q "$disk"
dd if="$volume" of="$disk" bs=512 seek=2048 conv=notrunc status=none

"$work/fragmented_files" "$disk" >"$work/out.txt" 2>&1 || fail "the example failed: $(cat "$work/out.txt")"
report=$("$tool" report "$volume") || true
expected_fragmented=$(sed -n 's/^Fragmented *\([0-9]*\) of .*/\1/p' <<<"$report")
expected_largest=$(sed -n 's/^Free space .*largest \([0-9]*\) clusters from cluster \([0-9]*\)$/\1 clusters from cluster \2/p' <<<"$report")
[[ -n $expected_fragmented && -n $expected_largest ]] || fail "the report says no figures: $report"
[[ $expected_fragmented -ge 1 ]] || fail "the volume holds no fragmented file"
grep -q "^$expected_fragmented fragmented files; largest free run: $expected_largest " "$work/out.txt" ||
  fail "the example says $(tail -1 "$work/out.txt"); the report: $expected_fragmented fragmented, largest $expected_largest"
grep -q '^V:\\Big In Pieces.bin (20000 bytes' "$work/out.txt" || fail "the fragmented file is missing: $(cat "$work/out.txt")"

# The boot sector's dirty bit set: the host leaves the volume alone.
printf '\001' | dd of="$disk" bs=1 seek=$((2048 * 512 + 37)) conv=notrunc status=none
if "$work/fragmented_files" "$disk" >"$work/dirty.txt" 2>&1; then
  fail "a dirty volume was walked"
fi
grep -q "not touched" "$work/dirty.txt" || fail "the refusal says: $(cat "$work/dirty.txt")"
echo "example host: $(tail -1 "$work/out.txt")"
