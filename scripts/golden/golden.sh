#!/usr/bin/env bash
# Golden outputs of the fatextents command, to show that a change left every
# output byte for byte as it was.
#
#   scripts/golden/golden.sh capture BUILD CAPTURE   the images: the demo volume, volumes
#       made by mkfs.fat and mtools, and every image the tool's tests hand the command
#       (their tests run once with the command replaced by capture_tool.sh)
#   scripts/golden/golden.sh run BUILD CAPTURE OUT   every command and format on every
#       image, and every call the tests made again, into OUT (stdout, stderr, status)
#   diff -r OUT1 OUT2                                  the comparison
#
# FATEXTENTS_GOLDEN_BENCH=DIR adds DIR/tree.img and DIR/tree-200k.img (bench/make_images.py)
# to the images of `run`; FATEXTENTS_THREADS=1 runs every case on one thread. Needs
# dosfstools, mtools, sfdisk. During `capture` the tests that look at the image's access
# time fail (the stand-in reads the image to copy it); the rest pass as usual. Capture
# once, with the build of the tree before a change; `run` the builds before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

make_volumes() {
  local dir=$1 work
  work=$(mktemp -d)
  gunzip -c "$root/tools/demo/demo-fat16.img.gz" >"$dir/demo-fat16.img"
  for bits in 16 32; do
    local img=$dir/mtools-fat$bits.img size=32000
    [ "$bits" = 32 ] && size=70000
    rm -f "$img"
    mkfs.fat -C -F "$bits" -s 1 -S 512 -n "GOLD$bits" "$img" "$size" >/dev/null
    export MTOOLS_SKIP_CHECK=1
    mmd -i "$img" "::/Long directory name" "::/Long directory name/Deeper still" ::/DCIM
    local i
    for i in $(seq 1 60); do
      head -c $((i * 700)) /dev/zero | tr '\0' 'a' >"$work/small"
      mcopy -i "$img" "$work/small" "::/DCIM/small file number $i.txt"
    done
    for i in $(seq 1 2 60); do
      mdel -i "$img" "::/DCIM/small file number $i.txt"
    done
    for i in 1 2 3 4; do
      head -c $((i * 90000)) /dev/urandom >"$work/big"
      mcopy -i "$img" "$work/big" "::/Long directory name/fragmented big file $i.bin"
    done
    : >"$work/empty"
    mcopy -i "$img" "$work/empty" "::/Long directory name/Deeper still/empty.txt"
    mcopy -i "$img" "$work/small" "::/SHORT.TXT"
  done
  # A disk: an MBR with the FAT16 volume as its second partition.
  local disk=$dir/mbr-disk.img
  rm -f "$disk"
  truncate -s 80M "$disk"
  printf 'label: dos\nstart=2048, size=4096, type=83\nstart=8192, size=64000, type=6\n' |
    sfdisk -q "$disk" >/dev/null
  dd if="$dir/mtools-fat16.img" of="$disk" bs=512 seek=8192 conv=notrunc status=none
  rm -rf "$work"
}

capture() {
  local build=$1 capture
  mkdir -p "$2"
  capture=$(cd "$2" && pwd)
  mkdir -p "$capture/images"
  : >"$capture/calls"
  make_volumes "$capture/images"
  local tool=$build/fatextents
  [ -f "$tool.real" ] || mv "$tool" "$tool.real"
  cp "$here/capture_tool.sh" "$tool"
  FATEXTENTS_CAPTURE=$capture FATEXTENTS_REAL_TOOL=$tool.real \
    "$build/tests/tool/fatextents_tool_tests" >"$capture/tests.log" 2>&1 || true
  mv -f "$tool.real" "$tool"
  sort -u "$capture/calls" -o "$capture/calls"
  echo "$(ls "$capture/images" | wc -l) images, $(wc -l <"$capture/calls") calls" >&2
}

# One case: the name of its directory, then the command's arguments.
run_case() {
  local out=$1 tool=$2 name=$3
  shift 3
  local dir=$out/$name
  mkdir -p "$dir"
  printf '%s\n' "$@" >"$dir/args"
  local status=0
  (cd "$dir" && "$tool" "$@" >"$dir/stdout" 2>"$dir/stderr") || status=$?
  echo "$status" >"$dir/status"
}

matrix() {
  local out=$1 tool=$2 img=$3 tag=$4
  run_case "$out" "$tool" "$tag/runs" runs "$img" /
  run_case "$out" "$tool" "$tag/runs-json" runs --json "$img" /
  run_case "$out" "$tool" "$tag/files" files "$img"
  run_case "$out" "$tool" "$tag/files-json" files --json "$img"
  run_case "$out" "$tool" "$tag/files-csv" files --csv "$img"
  run_case "$out" "$tool" "$tag/report" report "$img"
  run_case "$out" "$tool" "$tag/report-json" report --json "$img"
  run_case "$out" "$tool" "$tag/map" map "$img" -
  run_case "$out" "$tool" "$tag/partitions" partitions "$img"
  run_case "$out" "$tool" "$tag/partitions-json" partitions --json "$img"
  # runs on a few of the files that `files` lists, long and short names.
  local paths
  mapfile -t paths < <(grep -o '^/[^ ]*' "$out/$tag/files/stdout" 2>/dev/null | head -n 6 || true)
  if [ "${#paths[@]}" -gt 0 ]; then
    run_case "$out" "$tool" "$tag/runs-paths" runs "$img" "${paths[@]}"
    run_case "$out" "$tool" "$tag/runs-paths-json" runs --json "$img" "${paths[@]}"
  fi
}

# A call the tests made: images back in their place; a map's OUT other
# than - becomes out.svg in the case's directory, kept with the outputs.
replay() {
  local out=$1 tool=$2 capture=$3 n=$4 line=$5
  local args=() envs=() field command=""
  IFS=$'\t' read -r -a fields <<<"$line"
  for field in "${fields[@]}"; do
    case $field in
      env:*) envs+=("${field#env:}") ;;
      img:*) args+=("$capture/images/${field#img:}") ;;
      arg:*) args+=("${field#arg:}") ;;
    esac
  done
  [ "${#args[@]}" -gt 0 ] && command=${args[0]}
  if [ "$command" = map ] && [ "${args[-1]}" != - ]; then
    args[-1]=out.svg
  fi
  # Images a map wrote onto stay untouched: the case works on its own copy.
  env "${envs[@]}" bash -c "$(declare -f run_case); run_case \"\$@\"" _ "$out" "$tool" \
    "calls/$n" "${args[@]}"
}

run() {
  local build=$1 capture out=$3
  capture=$(cd "$2" && pwd)
  local tool=$build/fatextents
  rm -rf "$out"
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  local img
  for img in "$capture"/images/*; do
    matrix "$out" "$tool" "$img" "images/$(basename "$img")" &
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  done
  if [ -n "${FATEXTENTS_GOLDEN_BENCH:-}" ]; then
    for img in tree tree-200k; do
      matrix "$out" "$tool" "$FATEXTENTS_GOLDEN_BENCH/$img.img" "bench/$img" &
      while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n; done
    done
  fi
  wait
  local n=0 line
  while IFS= read -r line; do
    n=$((n + 1))
    replay "$out" "$tool" "$capture" "$n" "$line" &
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  done <"$capture/calls"
  wait
  # Files a map wrote land in the case's directory; nothing else may differ.
  echo "$(find "$out" -name status | wc -l) cases in $out" >&2
}

case ${1:-} in
  capture) capture "$2" "$3" ;;
  run) run "$2" "$3" "$4" ;;
  *) sed -n 2,14p "$0" >&2; exit 2 ;;
esac
