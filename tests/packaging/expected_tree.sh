# Sourced by the packaging tests: what an install holds, relative to its
# prefix, one path a line, sorted; symbolic links as "LINK -> TARGET".
#
#   expected_tree LIBDIR VERSION CONFIG     # CONFIG: release, debug, ... noconfig
expected_tree() {
  local libdir=$1 version=$2 config=$3
  local major=${version%%.*}
  LC_ALL=C sort <<EOT
bin/fatextents
include/fatextents.h
$libdir/cmake/fatextents/fatextentsConfig.cmake
$libdir/cmake/fatextents/fatextentsConfigVersion.cmake
$libdir/cmake/fatextents/fatextentsTargets-$config.cmake
$libdir/cmake/fatextents/fatextentsTargets.cmake
$libdir/libfatextents.so -> libfatextents.so.$major
$libdir/libfatextents.so.$major -> libfatextents.so.$version
$libdir/libfatextents.so.$version
$libdir/pkgconfig/fatextents.pc
share/bash-completion/completions/fatextents
share/doc/fatextents/LICENSE
share/doc/fatextents/README.md
share/doc/fatextents/fatextents.schema.json
share/doc/fatextents/json.md
share/man/man1/fatextents.1
share/man/man3/fatextents.3
EOT
}

# The same list read from a directory tree: its files and links.
actual_tree() {
  local root=$1 path
  (cd "$root" && find . \( -type f -o -type l \) -printf '%P\n') |
    while IFS= read -r path; do
      if [[ -L $root/$path ]]; then
        echo "$path -> $(readlink "$root/$path")"
      else
        echo "$path"
      fi
    done | LC_ALL=C sort
}
