#!/usr/bin/env bash
# Builds the README's C example, the ```c block that holds main(), against an
# installed tree as a user would, and runs it on a volume made by mkfs.fat
# and mtools: its runs must be mshowfat's, and its failures must say so.
#
#   readme_example_test.sh pkg-config|find_package README PREFIX LIBDIR WORK
#
# find_package also checks that the package's version file refuses another
# major version.
set -euo pipefail
mode=$1
readme=$2
prefix=$3
libdir=$4
work=$5

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
awk '
  /^```c$/ { inside = 1; block = ""; next }
  inside && /^```$/ { inside = 0; if (block ~ /int main\(/) { printf "%s", block; exit } next }
  inside { block = block $0 "\n" }' "$readme" >"$work/runs.c"
[[ -s $work/runs.c ]] || fail "README.md has no \`\`\`c block with main()"

case $mode in
  pkg-config)
    flags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs fatextents)
    # shellcheck disable=SC2086 # the flags are words
    cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$work/runs.c" $flags -o "$work/runs" ||
      fail "the example does not build with pkg-config's flags: $flags"
    export LD_LIBRARY_PATH=$prefix/$libdir
    ;;
  find_package)
    project() {
      local dir=$1 version=$2
      mkdir -p "$dir"
      cp "$work/runs.c" "$dir/"
      cat >"$dir/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(readme_example C)
find_package(fatextents $version REQUIRED)
add_executable(runs runs.c)
target_compile_options(runs PRIVATE -Wall -Wextra -Wpedantic -Werror)
target_link_libraries(runs PRIVATE fatextents::fatextents)
EOF
    }
    project "$work/project" 0.1
    cmake -S "$work/project" -B "$work/project/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "find_package(fatextents) failed"; }
    cmake --build "$work/project/build" >"$work/build.log" 2>&1 ||
      { cat "$work/build.log"; fail "the example does not build against fatextents::fatextents"; }
    cp "$work/project/build/runs" "$work/runs"
    project "$work/next-major" 1
    if cmake -S "$work/next-major" -B "$work/next-major/build" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/next-major.log" 2>&1; then
      fail "find_package(fatextents 1) accepted the installed version"
    fi
    ;;
  *) fail "unknown mode $mode" ;;
esac

# A FAT16 volume with BIG.BIN written across the hole that a deleted file
# left, so that it has more than one run.
export MTOOLS_SKIP_CHECK=1
image=$work/vol.img
mkfs.fat -C -F 16 -s 1 -n EXAMPLE "$image" 4096 >/dev/null
head -c 3000 /dev/zero >"$work/small"
head -c 20000 /dev/zero >"$work/big"
mcopy -i "$image" "$work/small" ::/A.BIN
mcopy -i "$image" "$work/small" ::/B.BIN
mdel -i "$image" ::/A.BIN
mcopy -i "$image" "$work/big" ::/BIG.BIN

# mshowfat's "<start-last> <start>" as the example prints them: "start +count".
expected=$(mshowfat -i "$image" ::/BIG.BIN | grep -o '<[0-9-]*>' | tr -d '<>' |
  awk -F- '{ last = NF > 1 ? $2 : $1; print $1 " +" (last - $1 + 1) }')
[[ $(wc -l <<<"$expected") -gt 1 ]] || fail "BIG.BIN is not fragmented: $expected"

actual=$("$work/runs" "$image" 'C:\BIG.BIN') || fail "the example failed on BIG.BIN"
[[ $actual == "$expected" ]] || fail "the example printed '$actual', mshowfat says '$expected'"

# Its failures: a missing file, a volume that is not FAT, no arguments.
status=0
"$work/runs" "$image" 'C:\NONE.BIN' >/dev/null 2>"$work/err" || status=$?
[[ $status -eq 1 ]] && grep -q 'not found' "$work/err" || fail "a missing file gave $status: $(cat "$work/err")"
head -c 1048576 /dev/zero >"$work/zero.img"
status=0
"$work/runs" "$work/zero.img" 'C:\BIG.BIN' >/dev/null 2>"$work/err" || status=$?
[[ $status -eq 1 ]] && grep -q 'not a FAT16 or FAT32' "$work/err" ||
  fail "a volume of zeros gave $status: $(cat "$work/err")"
status=0
"$work/runs" >/dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "no arguments gave $status"
echo "README example built with $mode: BIG.BIN's $(wc -l <<<"$expected") runs as mshowfat prints them"
