#!/usr/bin/env bash
# Makes the bundled demo volume: a 4 MiB FAT16 image with 512-byte clusters,
# long names, nested directories and files fragmented the way a FAT driver
# fragments them: small files written, every other one deleted, then larger
# files written into the holes.
#
# Usage: tools/demo/make_demo_volume.sh [OUT.img.gz]   (default: beside this script)
# Needs mkfs.fat (dosfstools), mtools and gzip.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/demo-fat16.img.gz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/demo-fat16.img

export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 HOME=$work MTOOLSRC=$work/mtools.conf
echo "default_codepage=850" >"$MTOOLSRC"

# Fixed serial number so that only the timestamps differ between runs.
mkfs.fat -F 16 -s 1 -r 512 -n DEMO -i 20240601 -C "$img" 4096 >/dev/null

# A file of n KiB whose contents say what it is (and compress well).
make_file() {
  local name=$1 kib=$2 file=$work/payload
  : >"$file"
  local i
  for ((i = 0; i < kib * 16; i++)); do
    printf '%-63.63s\n' "$name line $i" >>"$file"
  done
  echo "$file"
}

put() {  # put IMAGE-PATH KIB
  mcopy -o -i "$img" "$(make_file "$1" "$2")" "::$1" </dev/null
}

mmd -i "$img" "::/Photos" "::/Photos/Summer Holiday 2023" "::/Documents" \
  "::/Documents/Annual Reports" "::/Music" "::/Music/Long Album Name Here" </dev/null

# First pass: small files side by side.
for i in 01 02 03 04 05 06 07 08 09 10 11 12; do
  put "/Photos/Summer Holiday 2023/Beach picture $i.jpg" 6
  put "/Documents/Draft note $i.txt" 3
done
put "/Music/Long Album Name Here/Opening track.mp3" 40

# Delete every other draft: 3 KiB holes between the pictures.
for i in 02 04 06 08 10 12; do
  mdel -i "$img" "::/Documents/Draft note $i.txt" </dev/null
done
for i in 03 07 11; do
  mdel -i "$img" "::/Photos/Summer Holiday 2023/Beach picture $i.jpg" </dev/null
done

# Second pass: larger files fill the holes first and end up in many runs.
put "/Documents/Annual Reports/Annual report 2023 final version.txt" 24
put "/Documents/Annual Reports/Budget spreadsheet.csv" 9
put "/Music/Long Album Name Here/Second track with a long title.mp3" 64

# Third pass: more holes, and one more file that spans them.
for i in 01 05; do
  mdel -i "$img" "::/Documents/Draft note $i.txt" </dev/null
done
mdel -i "$img" "::/Photos/Summer Holiday 2023/Beach picture 09.jpg" </dev/null
put "/Music/Long Album Name Here/Bonus track.mp3" 20

# A few contiguous files after everything else, and one in the root.
put "/Photos/Panorama of the mountains.jpg" 120
put "/README for the demo volume.txt" 2
put "/EMPTY.TXT" 0

# Free holes left among the files.
mdel -i "$img" "::/Photos/Summer Holiday 2023/Beach picture 05.jpg" </dev/null
mdel -i "$img" "::/Documents/Draft note 07.txt" </dev/null

gzip -9 -n -c "$img" >"$out"
echo "wrote $out ($(stat -c %s "$img") bytes uncompressed)"
