#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
#   tools/deps.sh linux     building the Linux builds (X11, and SDL2 as the option) and running
#                           them on a desktop
#   tools/deps.sh display   running it on a virtual display (run.sh without a display)
#   tools/deps.sh test      the Linux tests: a virtual display, a window manager, the X tools and
#                           libraries the end-to-end harness drives the launchers with
#   tools/deps.sh windows   the Windows cross build and its tests under Wine
#   tools/deps.sh bench     what the benchmarks add: a virtual display, X DAMAGE and XTest, Mesa
#                           for the GL variant
set -euo pipefail

linux=(cmake make g++ pkg-config libx11-dev libxrandr-dev libsdl2-dev libstb-dev libgtest-dev)
# xfonts-base: the message boxes draw with the core X fonts; a bare Xvfb has only `fixed`.
display=(xvfb xauth xfonts-base xdotool imagemagick)
test=("${display[@]}" openbox x11-utils x11-apps x11-xserver-utils python3 file libx11-dev libxfixes-dev libxtst-dev)
windows=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 icoutils)
bench=(xvfb xauth libxdamage-dev libxtst-dev libgl1-mesa-dri binutils)

wanted=()
for kind in "$@"; do
  case "$kind" in
    linux) wanted+=("${linux[@]}") ;;
    display) wanted+=("${display[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    *) echo "deps.sh: unknown build '$kind' (linux, display, test, windows or bench)" >&2; exit 2 ;;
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
