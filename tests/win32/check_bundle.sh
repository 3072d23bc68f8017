#!/usr/bin/env bash
# Makes the Windows bundle with packaging/windows/make_bundle.sh from the two
# cross builds and checks it: the zip holds exactly the files a host author
# is promised; each DLL exports the library's functions by name (and needs
# no runtime DLL); each import library, MinGW's and MSVC's, names the five
# exports; MSVC's x86 library imports them undecorated.
#
#   check_bundle.sh OUT_DIR X64_BUILD_DIR X86_BUILD_DIR X64_OBJDUMP X86_OBJDUMP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
x64Build=$2
x86Build=$3
x64Objdump=$4
x86Objdump=$5
readonly exports=(ExitGetFATFileExtents FreeMemory GetFATFileExtents InitializeGetFATFileExtents
  SetDebugTraceSink)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Without llvm the bundle has no fatextents.lib and nothing can read it.
for tool in llvm-dlltool llvm-nm llvm-readobj; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool not found (Debian package llvm)"
    exit 77
  fi
done

rm -rf "$out"
zip=$(X64_BUILD_DIR=$x64Build X86_BUILD_DIR=$x86Build bash "$here/../../packaging/windows/make_bundle.sh" "$out" |
  tail -n 1)
[[ -f $zip ]] || fail "make_bundle.sh made no zip: $zip"
top=$(basename "$zip" .zip)

expected=$(
  LC_ALL=C sort <<EOF
$top/LICENSE
$top/README.txt
$top/fatextents.def
$top/include/fatextents.h
$top/x64/fatextents.dll
$top/x64/fatextents.lib
$top/x64/libfatextents.dll.a
$top/x86/fatextents.dll
$top/x86/fatextents.lib
$top/x86/libfatextents.dll.a
EOF
)
listed=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
diff -u <(echo "$expected") <(echo "$listed") || fail "the zip's files differ (- expected, + in the zip)"

unzip -q "$zip" -d "$out/unzipped"
tree=$out/unzipped/$top
cmp -s "$tree/include/fatextents.h" "$here/../../include/fatextents.h" || fail "fatextents.h differs"
grep -q 'cdecl' "$tree/README.txt" || fail "README.txt does not give the calling convention"

# Each DLL: the exports by name, the imports of the system only; and its
# architecture.
bash "$here/check_exports.sh" "$x64Objdump" "$tree/x64/fatextents.dll"
bash "$here/check_exports.sh" "$x86Objdump" "$tree/x86/fatextents.dll"
"$x64Objdump" -f "$tree/x64/fatextents.dll" | grep -q 'file format pei-x86-64' || fail "x64/fatextents.dll is not x64"
"$x86Objdump" -f "$tree/x86/fatextents.dll" | grep -q 'file format pei-i386' || fail "x86/fatextents.dll is not x86"

# Each import library defines, for every export, the thunk a host calls and
# its __imp_ pointer; on x86 both carry the cdecl underscore.
check_import_library() {
  local library=$1 underscore=$2 symbols name
  symbols=$(llvm-nm "$library" 2>/dev/null | awk '$2 == "T" || $2 == "I" { print $3 }')
  for name in "${exports[@]}"; do
    grep -qx "$underscore$name" <<<"$symbols" || fail "$library lacks $underscore$name"
    grep -qx "__imp_$underscore$name" <<<"$symbols" || fail "$library lacks __imp_$underscore$name"
  done
  echo "$library names ${exports[*]}"
}
for arch in x64 x86; do
  underscore=""
  [[ $arch == x86 ]] && underscore=_
  check_import_library "$tree/$arch/fatextents.lib" "$underscore"
  check_import_library "$tree/$arch/libfatextents.dll.a" "$underscore"
done

# The DLL's names have no underscore: MSVC's x86 library must import them
# with the prefix dropped, x64's by the name as it stands.
nameTypes() { llvm-readobj "$1" | sed -n 's/^Name type: //p' | sort -u | tr '\n' ' '; }
[[ $(nameTypes "$tree/x86/fatextents.lib") == "noprefix " ]] ||
  fail "x86/fatextents.lib imports by: $(nameTypes "$tree/x86/fatextents.lib")"
[[ $(nameTypes "$tree/x64/fatextents.lib") == "name " ]] ||
  fail "x64/fatextents.lib imports by: $(nameTypes "$tree/x64/fatextents.lib")"
echo "$(basename "$zip"): $(echo "$listed" | wc -l) files as expected"
