#!/usr/bin/env bash
# Installs the build with `cmake --install` into an empty prefix and checks
# the tree as a user meets it: exactly the files expected; the library's
# SONAME and links; a pkg-config file and a command that work from the tree,
# and still work from a copy of it elsewhere; the man page for `man`; the
# completion for bash; the license.
#
#   install_test.sh BUILD_DIR PREFIX LIBDIR VERSION CONFIG
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/expected_tree.sh"
build=$1
prefix=$2
libdir=$3
version=$4
config=$5
major=${version%%.*}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

if ! diff -u <(expected_tree "$libdir" "$version" "$config") <(actual_tree "$prefix"); then
  fail "the installed tree differs from the expected one (- expected, + installed)"
fi

library=$prefix/$libdir/libfatextents.so.$version
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[[ $soname == "libfatextents.so.$major" ]] || fail "SONAME is '$soname'"

# pkg-config, the command and man, all from a tree; the tree is relocatable.
check_tree() {
  local root=$1 flags includeDir libDir resolved
  export PKG_CONFIG_PATH=$root/$libdir/pkgconfig
  [[ $(pkg-config --modversion fatextents) == "$version" ]] || fail "pkg-config: wrong version in $root"
  flags=$(pkg-config --cflags --libs fatextents)
  includeDir=$(sed -n 's/.*-I\([^ ]*\).*/\1/p' <<<"$flags")
  libDir=$(sed -n 's/.*-L\([^ ]*\).*/\1/p' <<<"$flags")
  [[ $(realpath "$includeDir") == "$(realpath "$root/include")" ]] ||
    fail "pkg-config --cflags names $includeDir, not $root/include"
  [[ $(realpath "$libDir") == "$(realpath "$root/$libdir")" ]] ||
    fail "pkg-config --libs names $libDir, not $root/$libdir"
  [[ $flags == *-lfatextents* ]] || fail "pkg-config --libs lacks -lfatextents: $flags"

  # The command finds the library of its own tree, with no help.
  resolved=$(env -u LD_LIBRARY_PATH ldd "$root/bin/fatextents" | sed -n 's/.*libfatextents.so.[0-9]* => \([^ ]*\).*/\1/p')
  [[ $(realpath "$resolved") == "$(realpath "$root/$libdir/libfatextents.so.$version")" ]] ||
    fail "$root/bin/fatextents loads '$resolved'"
  [[ $(env -u LD_LIBRARY_PATH "$root/bin/fatextents" --version) == "fatextents $version" ]] ||
    fail "$root/bin/fatextents --version"

  [[ $(MANPATH=$root/share/man man -w fatextents) == "$root/share/man/man1/fatextents.1" ]] ||
    fail "man does not find the page under $root/share/man"
  local warnings
  warnings=$(LC_ALL=C MANPATH=$root/share/man man --warnings -E ascii fatextents 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man fatextents warns: $warnings"
}
check_tree "$prefix"
moved=$prefix.moved
rm -rf "$moved"
cp -a "$prefix" "$moved"
check_tree "$moved"
rm -rf "$moved"

# The command works on a volume from the installed tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfs.fat -C -F 16 -s 1 -n INSTALLED "$work/vol.img" 4096 >/dev/null
printf 'hello\n' >"$work/hello.txt"
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/vol.img" "$work/hello.txt" ::/HELLO.TXT
env -u LD_LIBRARY_PATH "$prefix/bin/fatextents" runs "$work/vol.img" /HELLO.TXT >"$work/runs.txt" ||
  fail "the installed command's runs failed: $(cat "$work/runs.txt")"
grep -q 'short path *C:\\HELLO.TXT' "$work/runs.txt" || fail "runs printed: $(cat "$work/runs.txt")"

bash --norc --noprofile -c 'source "$1" && complete -p fatextents' completion \
  "$prefix/share/bash-completion/completions/fatextents" >/dev/null ||
  fail "the installed completion does not register itself"

grep -q '^MIT License$' "$prefix/share/doc/fatextents/LICENSE" || fail "LICENSE is not the MIT license"
grep -q '^Copyright (c) [0-9]* the fatextents authors$' "$prefix/share/doc/fatextents/LICENSE" ||
  fail "LICENSE does not name the fatextents authors"
cmp -s "$prefix/share/doc/fatextents/README.md" "$here/../../README.md" || fail "README.md differs"
echo "installed tree in $prefix as expected; relocatable"
