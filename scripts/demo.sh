#!/usr/bin/env bash
# Builds the command in Release, then reports on and draws the bundled demo
# volume (tools/demo/demo-fat16.img.gz, made by tools/demo/make_demo_volume.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FATEXTENTS_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target fatextents_tool

mkdir -p "$build"/demo
gzip -dc tools/demo/demo-fat16.img.gz >"$build"/demo/demo-fat16.img

"$build"/fatextents report "$build"/demo/demo-fat16.img
"$build"/fatextents map "$build"/demo/demo-fat16.img "$build"/demo/demo-map.svg
echo
echo "Cluster map written to $build/demo/demo-map.svg (open it in a browser)."
