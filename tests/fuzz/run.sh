#!/usr/bin/env bash
# Builds the fuzz targets with clang, replays every corpus file of each as a
# regression test, then fuzzes each target for a fixed number of inputs from
# a fixed seed. Any finding (a sanitizer report, a violated property, a leak,
# a timeout, running out of memory) fails the run; its input is left in
# BUILD_DIR/fuzz-artifacts.
#
#   tests/fuzz/run.sh [BUILD_DIR]      # default: build-fuzz in the source tree
#
# FUZZ_SECONDS bounds the fuzzing time of each target (default 60; 0 replays
# only), FUZZ_BUILD_JOBS the build's parallel jobs (default: every core),
# FATEXTENTS_WERROR=ON makes warnings errors in the fuzz build. The five
# targets fuzz at the same time, one process each.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(volume short_path boot_sector walk exfat)

mkdir -p "$build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFATEXTENTS_BUILD_FUZZ=ON \
  -DFATEXTENTS_BUILD_TESTS=OFF -DFATEXTENTS_BUILD_TOOLS=OFF -DFATEXTENTS_BUILD_BENCH=OFF \
  -DFATEXTENTS_SANITIZE=OFF -DFATEXTENTS_WERROR="${FATEXTENTS_WERROR:-OFF}" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A run is the same from one machine to the next: a fixed seed and a fixed
# number of inputs per target, so that it fails on what the targets do, not
# on how far a busy machine got in its time. The time is an upper bound only,
# for a machine too slow to reach the count; -timeout catches a hang, with
# room for a loaded machine.
common=(-timeout=60 -rss_limit_mb=2048)
fuzz_runs() {
  case $1 in
    boot_sector) echo 2000000 ;;
    short_path) echo 300000 ;;
    volume) echo 100000 ;;
    walk) echo 2000 ;;
    exfat) echo 50000 ;;
  esac
}
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

max_len() {
  case $1 in
    boot_sector) echo 8192 ;;
    *) echo 65536 ;;
  esac
}

failed=0
for t in "${targets[@]}"; do
  mapfile -t inputs < <(find "$src/tests/fuzz/corpus/$t" -type f | sort)
  if "$build/tests/fuzz/fuzz_$t" "${common[@]}" "${inputs[@]}" >"$build/replay-$t.log" 2>&1; then
    echo "replay $t: ${#inputs[@]} inputs, no finding"
  else
    echo "replay $t: FINDING"
    tail -n 60 "$build/replay-$t.log"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
[ "$seconds" != 0 ] || exit 0

pids=()
for t in "${targets[@]}"; do
  work=$build/fuzz-work/$t
  mkdir -p "$work"
  "$build/tests/fuzz/fuzz_$t" "${common[@]}" -max_len="$(max_len "$t")" -seed=1 \
    -runs="$(fuzz_runs "$t")" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$t-" \
    "$work" "$src/tests/fuzz/corpus/$t" >"$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-$t.log" || true), no finding"
  else
    echo "fuzz $t: FINDING"
    grep -v '^#' "$build/fuzz-$t.log" | tail -n 60
    failed=1
  fi
done
exit "$failed"
