#!/usr/bin/env bash
# Installs every package the build and the tests need. Skips what is present; never asks.
# The i686 suite runs under Debian's 32-bit Wine, which needs the i386 architecture.
# locales gives localedef the sources of the locales that the i18n tests compile.
# clang and libclang-rt-dev build the native fuzz targets (libFuzzer, sanitizers).
# xvfb, xauth and fonts-wine let the demo's window show on a virtual display;
# imagemagick turns its screenshots into PNG files.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  wine64 wine32:i386 libwine-dev
  librapidxml-dev googletest
  locales
  libcli11-dev nlohmann-json3-dev
  clang libclang-rt-dev
  xvfb xauth fonts-wine imagemagick
)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
