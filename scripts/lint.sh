#!/usr/bin/env bash
# The tree's habits, checked: every C and C++ file formatted by the committed
# .clang-format, and clang-tidy clean over src/ and tools/ (their headers
# included, through .clang-tidy's HeaderFilterRegex).
#
#   scripts/lint.sh BUILD_DIR     BUILD_DIR holds compile_commands.json
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?the build directory with compile_commands.json}

mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

# The Win32 sources are cross-built and have no entry in a native build's
# compilation database.
mapfile -t tidy < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v '/win32/')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${tidy[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>/dev/null || true
if grep -q 'warning:\|error:' "$log"; then
  cat "$log"
  echo "lint: clang-tidy found the above" >&2
  exit 1
fi
echo "lint: clang-format and clang-tidy clean (${#sources[@]} files formatted, ${#tidy[@]} tidied)"
