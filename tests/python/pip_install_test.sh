#!/usr/bin/env bash
# Installs the Python package as README says, with pip from the source tree
# into a fresh virtual environment that sees the system's setuptools, with
# no index (no network), and imports it from there, outside the tree.
#
#   pip_install_test.sh PYTHON SOURCE_DIR WORK_DIR
set -euo pipefail
python=$1
source=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
# The build happens in a copy: pip's setuptools build writes build/ and
# *.egg-info beside the sources.
cp -r "$source" "$work/python"
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index "$work/python"
cd "$work"
"$work/venv/bin/python" - <<'PYTHON'
import fatextents, os, sys
here = os.path.dirname(fatextents.__file__)
assert "site-packages" in here, here
assert fatextents.Volume.open_image.__doc__
assert fatextents.Facts.__doc__ and fatextents.Entry.__doc__
try:
    fatextents.Volume.open_image("/nonexistent/disk.img")
except fatextents.FatExtentsError as error:
    print("refused as it should be:", error)
else:
    sys.exit("a missing image was opened")
print("installed in", here)
PYTHON
