#!/usr/bin/env bash
# Builds the benchmarks in Release, makes the images they need (once; again
# when make_images.py changes) and prints one table of every figure.
#
#   bench/run.sh                  everything, into build-bench/
#   FATEXTENTS_BENCH_BUILD=DIR    another build directory
#   FATEXTENTS_BENCH_TSK_ALL=1    istat on every file, not on a sample (~10 min)
#   FATEXTENTS_BENCH_CPUS=A,B     the CPUs of the one- and two-CPU rows
#   FATEXTENTS_BENCH_MAP_CPUS=L   the CPUs of the map row (taskset -c list, 0-2)
#
# About five minutes once the images are made (three minutes, once).
# Needs: cmake, ninja, g++, libbenchmark-dev, dosfstools, mtools, sleuthkit,
# python3, strace, taskset (scripts/setup.sh installs them). About 2 GiB of page cache and
# 5 GiB of sparse image files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FATEXTENTS_BENCH_BUILD:-$root/build-bench}
images=$build/bench-images
results=$build/bench-results

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFATEXTENTS_BUILD_BENCH=ON -DFATEXTENTS_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j4 >/dev/null

if [ ! -f "$images/stamp" ] || [ "$root/bench/make_images.py" -nt "$images/stamp" ]; then
  echo "making the benchmark images in $images ..." >&2
  rm -rf "$images"
  python3 "$root/bench/make_images.py" "$images"
  touch "$images/stamp"
fi
rm -rf "$results"
mkdir -p "$results"

echo "request and BuildFileList benchmarks ..." >&2
"$build/bench/fatextents_bench" \
  --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_out="$results/bench.json" --benchmark_out_format=json \
  "$images/req-fat16.img" "$images/req-16.img" "$images/req-20.img" "$images/req-22.img" \
  "$images/req-24.img" >"$results/bench.txt"

echo "system calls per request ..." >&2
if command -v strace >/dev/null; then
  python3 "$root/bench/syscalls.py" "$build/bench/fatextents_peak_memory" "$images"/req-*.img \
    >"$results/syscalls.json"
else
  echo "  strace not found: no system call counts" >&2
fi

echo "peak memory ..." >&2
"$build/bench/fatextents_peak_memory" "$images/req-20.img" 1000 >"$results/peak.json"

# The report and files on each tree image against the floor under them, in
# turns; the CPUs of the one- and two-CPU runs: the first two this process
# may run on (FATEXTENTS_BENCH_CPUS=A,B for others).
tool=$(find "$build" -path "$build/bench-images" -prune -o -type f -name fatextents -perm -u+x \
  -print | head -n 1)
cpus=${FATEXTENTS_BENCH_CPUS:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')}
for tree in tree tree-200k; do
  echo "report and files on $tree.img ..." >&2
  "$build/bench/fatextents_walk_floor" "$images/$tree.img" 15 "$results/plan-$tree.bin" \
    >"$results/walk-$tree.json"
  others=()
  if [ "$tree" = tree ]; then
    # mshowfat and The Sleuth Kit on the smaller tree only: minutes on the larger.
    others=(--others)
    if [ "${FATEXTENTS_BENCH_TSK_ALL:-0}" = 1 ]; then others+=(--tsk-all); fi
  fi
  python3 "$root/bench/compare_tools.py" ${tool:+--fatextents "$tool"} --repeats 21 \
    --cpus "$cpus" --read-floor "$build/bench/fatextents_read_floor" \
    --plan "$results/plan-$tree.bin" --image "$images/$tree.img" \
    --files "$images/$tree-files.txt" "${others[@]}" >"$results/tools-$tree.json"
done

# The whole-volume exports on each tree image: the enumeration against the
# report on one CPU, the free runs against a read of the FAT.
for tree in tree tree-200k tree-1m; do
  echo "whole-volume exports on $tree.img ..." >&2
  step=50
  if [ "$tree" = tree-1m ]; then step=500; fi
  python3 "$root/bench/volume_walk.py" --tool "$tool" --walk "$build/bench/fatextents_volume_walk" \
    --image "$images/$tree.img" --files "$images/$tree-files.txt" --cpu "${cpus%%,*}" \
    --repeats 21 --path-step "$step" >"$results/volume-walk-$tree.json"
done

# The map against the report where the files are many: pinned to the CPUs
# kept for timing (FATEXTENTS_BENCH_MAP_CPUS, 0-2 by default).
echo "map and report on tree-1m.img ..." >&2
python3 "$root/bench/map_bench.py" --tool "$tool" --image "$images/tree-1m.img" \
  --cpus "${FATEXTENTS_BENCH_MAP_CPUS:-0-2}" --repeats 21 >"$results/map-tree-1m.json"

# `fatextents free` in one process against an aligned read of the FAT, on
# the first CPU of the one-CPU rows.
for tree in tree tree-200k; do
  echo "free on $tree.img ..." >&2
  taskset -c "${cpus%%,*}" "$build/bench/fatextents_free_command" "$images/$tree.img" 41 \
    2>"$results/free-command-$tree.json" >/dev/null
done

python3 "$root/bench/table.py" "$results"
