#!/usr/bin/env bash
# Reads a DLL's export and import tables with objdump: it must export exactly
# the library's functions, by name and undecorated, and import from no DLL
# but the system's own (libgcc and libstdc++ are linked in statically).
#
#   check_exports.sh OBJDUMP DLL
set -euo pipefail

objdump="$1"
dll="$2"
readonly expectedExports="EnumerateFATEntries
ExitGetFATFileExtents
FreeMemory
GetFATBadRuns
GetFATFileExtents
GetFATFreeRuns
GetFATVolumeFacts
InitializeGetFATFileExtents
SetDebugTraceSink"

tables=$("$objdump" -p "$dll")

# The names of the [Ordinal/Name Pointer] Table, one per line.
exports=$(printf '%s\n' "$tables" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' |
  sort)
if [[ $exports != "$expectedExports" ]]; then
  echo "FAIL: $dll exports" >&2
  diff <(printf '%s\n' "$expectedExports") <(printf '%s\n' "$exports") >&2 || true
  exit 1
fi

imports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
status=0
while IFS= read -r name; do
  case "${name,,}" in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) echo "FAIL: $dll needs $name" >&2; status=1 ;;
  esac
done <<<"$imports"
[[ $status -eq 0 ]] || exit 1
echo "$dll exports: $(echo "$exports" | tr '\n' ' ')"
echo "$dll imports: $(echo "$imports" | tr '\n' ' ')"
