#!/usr/bin/env bash
# Builds the whole tree (library, command, tests, benchmarks) with warnings
# as errors in every configuration a user or a distribution is likely to
# pick: GCC and clang; Debug, Release and RelWithDebInfo; each plain and with
# AddressSanitizer and UndefinedBehaviorSanitizer given through
# CMAKE_C_FLAGS/CMAKE_CXX_FLAGS. Builds only; scripts/test.sh runs the tests.
#
#   scripts/build_matrix.sh [BUILD_ROOT]     # default: build-matrix
#
# JOBS sets the parallel jobs (default: every core). Prints one line per
# configuration and exits 1 if any failed; its log is BUILD_ROOT/NAME.log.
set -uo pipefail
cd "$(dirname "$0")/.."
root=${1:-build-matrix}
jobs=${JOBS:-$(nproc)}
sanitizers="-fsanitize=address,undefined -fno-omit-frame-pointer"
mkdir -p "$root"

failed=0
for compiler in gcc clang; do
  if [[ $compiler == gcc ]]; then cc=gcc cxx=g++; else cc=clang cxx=clang++; fi
  for type in Debug Release RelWithDebInfo; do
    for flavour in plain sanitizers; do
      name=$compiler-$type-$flavour
      flags=""
      [[ $flavour == sanitizers ]] && flags=$sanitizers
      log=$root/$name.log
      start=$(date +%s)
      if cmake -S . -B "$root/$name" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DFATEXTENTS_WERROR=ON -DFATEXTENTS_BUILD_BENCH=ON -DFATEXTENTS_WIN_TESTS=OFF >"$log" 2>&1 &&
        cmake --build "$root/$name" -j "$jobs" >>"$log" 2>&1; then
        warnings=$(grep -c 'warning:' "$log" || true)
        echo "ok      $name ($(($(date +%s) - start)) s, $warnings warnings)"
        [[ $warnings == 0 ]] || failed=1
      else
        echo "FAILED  $name (see $log)"
        grep -m 5 -E 'error|warning' "$log"
        failed=1
      fi
    done
  done
done
exit "$failed"
