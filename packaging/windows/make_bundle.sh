#!/usr/bin/env bash
# Builds the Windows DLL for x64 and x86 with mingw-w64 and packs both into
# one zip for host authors: the DLLs, their MinGW and MSVC import libraries,
# the header, the .def file, a README and the license.
#
#   packaging/windows/make_bundle.sh [OUT_DIR]      # default: build-windows
#
# The builds go to OUT_DIR/x64 and OUT_DIR/x86 (X64_BUILD_DIR and
# X86_BUILD_DIR choose others; a directory already configured is only
# rebuilt), the zip to OUT_DIR/fatextents-VERSION-windows.zip. Needs
# g++-mingw-w64-x86-64, g++-mingw-w64-i686 and llvm (llvm-dlltool).
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-build-windows}" && cd "${1:-build-windows}" && pwd)
x64=${X64_BUILD_DIR:-$out/x64}
x86=${X86_BUILD_DIR:-$out/x86}

# The native compiler's flags (sanitizers, say) are no use to mingw-w64.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CC CXX

build() {
  local dir=$1 arch=$2
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-$arch.cmake" -DFATEXTENTS_BUILD_TESTS=OFF \
      -DFATEXTENTS_BUILD_TOOLS=OFF -DFATEXTENTS_BUILD_BENCH=OFF -DFATEXTENTS_BUILD_FUZZ=OFF \
      >"$out/configure-$arch.log" || { cat "$out/configure-$arch.log"; exit 1; }
  fi
  cmake --build "$dir"
}
build "$x64" x86_64
build "$x86" i686

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$x64/CMakeCache.txt")
# Both builds install into the one tree of the zip; the files they share
# (header, .def, README, LICENSE) are the same in both.
cpack --config "$x64/CPackConfig.cmake" -G ZIP -B "$out/cpack" \
  -D CPACK_PACKAGE_FILE_NAME="fatextents-$version-windows" \
  -D CPACK_INSTALL_CMAKE_PROJECTS="$x64;fatextents;ALL;/;$x86;fatextents;ALL;/" >"$out/cpack.log" ||
  { cat "$out/cpack.log"; exit 1; }
mv -f "$out/cpack/fatextents-$version-windows.zip" "$out/"
echo "$out/fatextents-$version-windows.zip"
