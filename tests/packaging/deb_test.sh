#!/usr/bin/env bash
# Makes the Debian packages with `cpack -G DEB` from a Release build and
# checks them: libfatextents0 (the shared library), libfatextents-dev (what a
# program is built with) and fatextents (the command). Their control fields
# (name, version, a maintainer with an address, the dependencies on each
# other and those dpkg-shlibdeps computed, the shlibs entry, ldconfig by
# trigger and no maintainer script); that together they hold the install
# tree under /usr, with the license as each package's copyright file and the
# man page compressed, each its own part of it; their changelogs; and that
# dpkg unpacks them into a scratch root where the command runs from its own
# tree. lintian_test.sh runs lintian on the packages made here.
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
arch=$(dpkg --print-architecture)
library=libfatextents$major
packages=("$library" libfatextents-dev fatextents)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
made=$(cd "$work/cpack" && printf '%s\n' *.deb | LC_ALL=C sort)
[[ $made == "$(printf '%s\n' "${packages[@]/%/_${version}_$arch.deb}" | LC_ALL=C sort)" ]] ||
  fail "cpack made: $made"
deb_of() { echo "$work/cpack/$1_${version}_$arch.deb"; }

# The files of each package, relative to /usr.
package_tree() {
  case $1 in
    "$library")
      cat <<EOT
$libdir/libfatextents.so.$major -> libfatextents.so.$version
$libdir/libfatextents.so.$version
EOT
      ;;
    libfatextents-dev)
      cat <<EOT
include/fatextents.h
$libdir/cmake/fatextents/fatextentsConfig.cmake
$libdir/cmake/fatextents/fatextentsConfigVersion.cmake
$libdir/cmake/fatextents/fatextentsTargets-$config.cmake
$libdir/cmake/fatextents/fatextentsTargets.cmake
$libdir/libfatextents.so -> libfatextents.so.$major
$libdir/pkgconfig/fatextents.pc
share/man/man3/fatextents.3.gz
EOT
      ;;
    fatextents)
      cat <<EOT
bin/fatextents
share/bash-completion/completions/fatextents
share/doc/fatextents/README.md
share/doc/fatextents/fatextents.schema.json
share/doc/fatextents/json.md
share/man/man1/fatextents.1.gz
EOT
      ;;
  esac
  echo "share/doc/$1/changelog.gz"
  echo "share/doc/$1/copyright"
}

# Together the packages hold the install tree, but for the license, which is
# each package's copyright file, and the man page, which is compressed.
if ! diff -u <({
  expected_tree "$libdir" "$version" "$config" |
    sed -e '\|^share/doc/fatextents/LICENSE$|d' -e 's|^share/man/man[13]/fatextents.[13]$|&.gz|'
  for package in "${packages[@]}"; do
    echo "share/doc/$package/changelog.gz"
    echo "share/doc/$package/copyright"
  done
} | LC_ALL=C sort) <(for package in "${packages[@]}"; do package_tree "$package"; done | LC_ALL=C sort); then
  fail "the packages' files are not the install tree (- the install tree, + the packages)"
fi

license_text() { sed -n '/^Permission/,$p' "$here/../../LICENSE"; }
# The license paragraph of a machine-readable copyright file, as plain text.
copyright_license() { sed -n '/^License: Expat$/,/^$/p' "$1" | sed -e '1d;/^$/d;s/^ //;s/^\.$//'; }

mkdir -p "$work/control" "$work/data"
for package in "${packages[@]}"; do
  deb=$(deb_of "$package")
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ $(field Package) == "$package" ]] || fail "$package: Package: $(field Package)"
  [[ $(field Version) == "$version" ]] || fail "$package: Version: $(field Version)"
  [[ $(field Architecture) == "$arch" ]] || fail "$package: Architecture: $(field Architecture)"
  [[ $(field Source) == fatextents ]] || fail "$package: Source: $(field Source)"
  [[ $(field Maintainer) =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] ||
    fail "$package: Maintainer is no 'NAME <ADDRESS>': $(field Maintainer)"
  [[ -n $(field Description) ]] || fail "$package: no Description"
  depends=$(field Depends)
  # libstdc++ and libgcc are linked in, so the C library is all that the
  # library and the command need besides each other.
  case $package in
    "$library") pattern="^libc6 \(>= [0-9.]+\)$" section=libs ;;
    libfatextents-dev) pattern="^$library \(= $version\)$" section=libdevel ;;
    fatextents) pattern="^$library \(= $version\), libc6 \(>= [0-9.]+\)$" section=utils ;;
  esac
  [[ $depends =~ $pattern ]] || fail "$package: Depends: '$depends'"
  [[ $(field Section) == "$section" ]] || fail "$package: Section: $(field Section)"

  # Control files: ldconfig runs by dpkg's trigger, never from a script.
  dpkg-deb -e "$deb" "$work/control/$package"
  controls=$(cd "$work/control/$package" && ls)
  if [[ $package == "$library" ]]; then
    [[ $controls == $'control\nmd5sums\nshlibs\ntriggers' ]] || fail "$package's control files: $controls"
    [[ $(cat "$work/control/$package/shlibs") == "libfatextents $major $library (>= $version)" ]] ||
      fail "shlibs: $(cat "$work/control/$package/shlibs")"
    [[ $(cat "$work/control/$package/triggers") == "activate-noawait ldconfig" ]] ||
      fail "triggers: $(cat "$work/control/$package/triggers")"
  else
    [[ $controls == $'control\nmd5sums' ]] || fail "$package's control files: $controls"
  fi

  dpkg-deb -x "$deb" "$work/data/$package"
  if ! diff -u <(package_tree "$package" | sed 's|^|usr/|' | LC_ALL=C sort) \
    <(actual_tree "$work/data/$package"); then
    fail "$package's files differ from what it should hold (- expected, + in the .deb)"
  fi
  doc=$work/data/$package/usr/share/doc/$package
  diff -u <(license_text) <(copyright_license "$doc/copyright") >&2 ||
    fail "$package's copyright file does not hold the text of LICENSE"
  gzip -dc "$doc/changelog.gz" >"$work/changelog.$package"
  [[ $(dpkg-parsechangelog -l "$work/changelog.$package" -S Version) == "$version" ]] ||
    fail "$package's changelog is not of version $version"
done
gzip -dc "$work/data/fatextents/usr/share/man/man1/fatextents.1.gz" >"$work/fatextents.1"
cmp -s "$work/fatextents.1" "$here/../../docs/fatextents.1" ||
  fail "the packaged man page is not docs/fatextents.1"
gzip -dc "$work/data/libfatextents-dev/usr/share/man/man3/fatextents.3.gz" >"$work/fatextents.3"
cmp -s "$work/fatextents.3" "$here/../../docs/fatextents.3" ||
  fail "the packaged library man page is not docs/fatextents.3"

# Unpacked by dpkg into a scratch root. Not configured: the trigger would run
# ldconfig chrooted into a root that has none.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
force=()
[[ $(id -u) == 0 ]] || force=(--force-not-root)
debs=()
for package in "${packages[@]}"; do debs+=("$(deb_of "$package")"); done
dpkg --root="$root" "${force[@]}" --log=/dev/null --unpack "${debs[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg --unpack into $root failed"; }
for package in "${packages[@]}"; do
  status=$(dpkg-query --root="$root" -W -f='${Status} ${Version}' "$package")
  [[ $status == "install ok unpacked $version" ]] || fail "dpkg's status of $package: $status"
done
listed=$(dpkg-query --root="$root" -L "$library")
grep -qx "/usr/$libdir/libfatextents.so.$version" <<<"$listed" || fail "dpkg -L $library does not list the library"
[[ $(env -u LD_LIBRARY_PATH "$root/usr/bin/fatextents" --version) == "fatextents $version" ]] ||
  fail "the unpacked command does not run"
for package in "${packages[@]}"; do
  contents=$(dpkg-deb -c "$(deb_of "$package")")
  echo "$(basename "$(deb_of "$package")"): Depends: $(dpkg-deb -f "$(deb_of "$package")" Depends);" \
    "$(grep -vc '/$' <<<"$contents") files and links"
done
