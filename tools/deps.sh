#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
#   tools/deps.sh linux     the Linux builds (X11, and SDL2 as the option) and their tests
#   tools/deps.sh windows   the Windows cross build and its tests under Wine
#   tools/deps.sh bench     what the benchmarks add: X DAMAGE and XTest, Mesa for the GL variant
set -euo pipefail

linux=(cmake make g++ pkg-config libx11-dev libxrandr-dev libsdl2-dev libstb-dev libgtest-dev
       xvfb xauth xdotool x11-utils x11-apps xfonts-base imagemagick python3 file
       libxfixes-dev libxtst-dev)
windows=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 icoutils)
bench=(libxdamage-dev libxtst-dev libgl1-mesa-dri binutils)

wanted=()
for kind in "$@"; do
  case "$kind" in
    linux) wanted+=("${linux[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    *) echo "deps.sh: unknown build '$kind' (linux, windows or bench)" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
