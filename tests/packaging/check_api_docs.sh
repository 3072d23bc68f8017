#!/usr/bin/env bash
# Checks the library's man page and README's C API section against the
# header, so that an export or a struct member added without its
# documentation fails here:
#   - fatextents(3) renders with `man -l` without a warning;
#   - every function the header exports (FATEXTENTS_API) has a .SS of its
#     own in the man page and is named in README's "## The C API" section;
#   - every member of every struct the header defines has a ".B Member" line
#     (a .TP or .TQ entry) in the man page.
#
#   check_api_docs.sh HEADER MAN_PAGE README
set -euo pipefail
header=$1
manPage=$2
readme=$3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -E ascii -l "$manPage" 2>&1 >/dev/null) || true
[[ -z $warnings ]] || fail "man -l $manPage warns: $warnings"

functions=$(sed -n 's/^FATEXTENTS_API [^(]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' "$header")
[[ -n $functions ]] || fail "no exported function found in $header"
api_section=$(sed -n '/^## The C API$/,/^## /p' "$readme")
for name in $functions; do
  grep -qx "\.SS $name" "$manPage" || fail "$name has no .SS in $manPage"
  grep -q "\b$name\b" <<<"$api_section" || fail "$name is not named in README's C API section"
done

# Members: the lines inside "typedef struct NAME {" ... "} NAME;", a type
# then the member's name (an array's without its bound).
members=$(awk '
  /^typedef struct [A-Z_]* \{/ { inside = 1; next }
  inside && /^\}/ { inside = 0; next }
  inside {
    line = $0
    # The end of a comment begun on an earlier line.
    if (line ~ /\*\// && line !~ /\/\*/) sub(/.*\*\//, "", line)
    sub(/\/\*.*/, "", line)
    sub(/;.*/, "", line)
    sub(/\[.*/, "", line)
    n = split(line, words, /[ *]+/)
    if (n > 0 && words[n] != "") print words[n]
  }' "$header" | sort -u)
[[ -n $members ]] || fail "no struct member found in $header"
for member in $members; do
  grep -qx "\.B $member" "$manPage" || fail "member $member has no entry in $manPage"
done

count=$(wc -w <<<"$functions")
if ((failures > 0)); then
  exit 1
fi
echo "fatextents(3) and README describe all $count exports and $(wc -w <<<"$members") struct members"
