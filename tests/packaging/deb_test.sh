#!/usr/bin/env bash
# Makes the .deb with `cpack -G DEB` from a Release build and checks it: its
# control fields (name, version, maintainer, the dependencies that
# dpkg-shlibdeps computed, the shlibs entry), that it holds exactly the
# install tree under /usr, and that dpkg unpacks it into a scratch root
# where the command runs from its own tree.
#
#   deb_test.sh BUILD_DIR WORK LIBDIR VERSION CONFIG
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/expected_tree.sh"
build=$1
work=$2
libdir=$3
version=$4
config=$5
major=${version%%.*}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$work/cpack/fatextents_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $deb: $(ls "$work/cpack")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == fatextents ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
# libstdc++ and libgcc are linked in, so the C library is all it needs.
depends=$(field Depends)
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends: '$depends'"

dpkg-deb -e "$deb" "$work/control"
[[ $(cat "$work/control/shlibs") == "libfatextents $major fatextents (>= $version)" ]] ||
  fail "shlibs: $(cat "$work/control/shlibs")"

# The data: the install tree under /usr, with the libraries' links.
dpkg-deb -x "$deb" "$work/data"
if ! diff -u <(expected_tree "$libdir" "$version" "$config" | sed 's|^|usr/|') \
  <(actual_tree "$work/data"); then
  fail "the package's files differ from the install tree (- expected, + in the .deb)"
fi

# Unpacked by dpkg into a scratch root. Not configured: the maintainer
# scripts (ldconfig) would run chrooted into a root that has no shell.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
force=()
[[ $(id -u) == 0 ]] || force=(--force-not-root)
dpkg --root="$root" "${force[@]}" --log=/dev/null --unpack "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg --unpack into $root failed"; }
[[ $(dpkg-query --root="$root" -W -f='${Status} ${Version}' fatextents) == "install ok unpacked $version" ]] ||
  fail "dpkg's status: $(dpkg-query --root="$root" -W -f='${Status} ${Version}' fatextents)"
dpkg-query --root="$root" -L fatextents | grep -qx "/usr/$libdir/libfatextents.so.$version" ||
  fail "dpkg -L does not list the library"
[[ $(env -u LD_LIBRARY_PATH "$root/usr/bin/fatextents" --version) == "fatextents $version" ]] ||
  fail "the unpacked command does not run"
echo "$(basename "$deb"): Depends: $depends; $(dpkg-deb -c "$deb" | grep -vc '/$') files and links"
