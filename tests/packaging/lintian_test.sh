#!/usr/bin/env bash
# Runs lintian on the Debian packages that deb_test.sh made: no error and no
# warning, but for the tags listed here, each of which README's Install
# section explains. Skipped (77) where lintian is not installed.
#
#   lintian_test.sh DEB_DIR README
set -euo pipefail
debDir=$1
readme=$2

# Tags lintian may give that README explains; none today.
explained=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v lintian >/dev/null; then
  echo "SKIPPED: lintian not found (Debian package lintian)"
  exit 77
fi

debs=("$debDir"/*.deb)
[[ -f ${debs[0]} ]] || fail "no .deb in $debDir"

install=$(sed -n '/^## Install$/,/^## /p' "$readme")
for tag in "${explained[@]}"; do
  grep -qF -- "$tag" <<<"$install" || fail "README's Install section does not explain lintian's $tag"
done

# Errors and warnings only, overrides ignored; the exit status then says
# only whether lintian could check the packages.
status=0
report=$(lintian --no-override --no-tag-display-limit --display-level '>=warning' --fail-on none \
  "${debs[@]}" 2>"$debDir/lintian.stderr") || status=$?
[[ $status -eq 0 ]] || { cat "$debDir/lintian.stderr" >&2; fail "lintian could not check the packages ($status)"; }

left=()
while IFS= read -r line; do
  [[ $line == [EW]:* ]] || continue
  tag=
  [[ $line =~ ^[EW]:\ [^:]+:\ ([^ ]+) ]] && tag=${BASH_REMATCH[1]}
  known=0
  for allowed in "${explained[@]}"; do [[ $tag == "$allowed" ]] && known=1; done
  [[ $known == 1 ]] || left+=("$line")
done <<<"$report"
if [[ ${#left[@]} -gt 0 ]]; then
  printf '%s\n' "${left[@]}" >&2
  fail "lintian: ${#left[@]} error(s) and warning(s) that README does not explain"
fi
echo "lintian: no error or warning in ${#debs[@]} packages: ${debs[*]##*/}"
