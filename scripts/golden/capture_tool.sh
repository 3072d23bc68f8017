#!/usr/bin/env bash
# Stands in for build/fatextents while the tool's tests run (golden.sh
# capture): keeps a copy of every image file a test hands the command, and
# one line per call with its FATEXTENTS_* variables and arguments, the
# images named by their hash, then runs the real command.
#   FATEXTENTS_CAPTURE   the directory golden.sh reads (images/, calls)
#   FATEXTENTS_REAL_TOOL the command itself
capture=${FATEXTENTS_CAPTURE:?}
line=""
for name in $(compgen -e | grep '^FATEXTENTS_' | grep -v '^FATEXTENTS_CAPTURE$\|^FATEXTENTS_REAL_TOOL$' || true); do
  line+="env:$name=${!name}"$'\t'
done
for arg in "$@"; do
  if [ -f "$arg" ] && [ -s "$arg" ]; then
    hash=$(sha256sum "$arg" | cut -c1-16)
    if [ ! -f "$capture/images/$hash" ]; then
      cp "$arg" "$capture/images/$hash.tmp.$$" && mv -f "$capture/images/$hash.tmp.$$" "$capture/images/$hash"
    fi
    line+="img:$hash"$'\t'
  else
    line+="arg:$arg"$'\t'
  fi
done
printf '%s\n' "$line" >>"$capture/calls"
exec "$FATEXTENTS_REAL_TOOL" "$@"
