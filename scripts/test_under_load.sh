#!/usr/bin/env bash
# README's test command, again and again on a machine kept busy, to show that
# no test fails by chance: each run in a fresh clone of HEAD, with every CPU
# kept busy by stress-ng for as long as the runs last. Then once more on two
# CPUs only (taskset -c 0,1), as a small CI machine has them, with its wall
# time. Prints one line per run and exits non-zero at the first failure.
#
#   scripts/test_under_load.sh [RUNS]    default 5 runs under load, then the
#                                        two-CPU run
#   TWO_CPU=0 scripts/test_under_load.sh  without the two-CPU run
#
# Needs stress-ng (apt-get install stress-ng) and what scripts/setup.sh
# installs. Each run's log is kept in the run's directory under $WORK
# (default /tmp/fatextents-under-load).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
work=${WORK:-/tmp/fatextents-under-load}
mkdir -p "$work"

command -v stress-ng >/dev/null || { echo "stress-ng is not installed" >&2; exit 2; }
stress-ng --cpu "$(nproc)" --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true' EXIT

run_once() {
  local name="$1" dir="$work/$1"
  shift
  rm -rf "$dir"
  git clone -q "$root" "$dir"
  local start end status=0
  start=$(date +%s)
  (cd "$dir" && "$@" bash scripts/test.sh >"$dir.log" 2>&1) || status=$?
  end=$(date +%s)
  echo "$name: status $status, $((end - start)) s, $(uptime | sed 's/.*load average: //') load"
  return "$status"
}

for i in $(seq 1 "$runs"); do
  run_once "busy-$i" env
done
kill "$stress" 2>/dev/null || true
wait "$stress" 2>/dev/null || true
if [ "${TWO_CPU:-1}" = 1 ]; then
  run_once two-cpus taskset -c 0,1
fi
