#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh
# Debian machine. Run as root (or with sudo).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libpng-dev
  dosfstools mtools sleuthkit librsvg2-bin chromium fdisk exfatprogs
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386
  llvm lld
  dpkg-dev file pkgconf man-db unzip lintian
  python3 python3-jsonschema python3-pytest python3-venv gzip strace util-linux
)

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # wine32:i386 runs the 32-bit DLL's tests; its architecture must be known
  # before the package lists are fetched.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
