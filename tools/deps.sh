#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing, and nothing they
# merely recommend: every package used is named here.
#   tools/deps.sh linux     building the Linux launcher on X11 (no tests) and running it on a desktop
#   tools/deps.sh sdl       what the SDL2 build adds
#   tools/deps.sh display   running it on a virtual display (run.sh without a display)
#   tools/deps.sh test      the Linux tests (X11 and SDL2 builds): a virtual display, a window
#                           manager, the X tools and libraries the end-to-end harness drives the
#                           launchers with, git for the reproducibility check
#   tools/deps.sh windows   the Windows cross build and its tests under Wine
#   tools/deps.sh package   making the release archives (tools/package.sh): debootstrap and
#                           util-linux's unshare and pivot_root (util-linux-extra on sid) for the
#                           Linux archive's build root, python3 for the archives themselves
#   tools/deps.sh bench     what the benchmarks add: a virtual display, Xlib with X DAMAGE and
#                           XTest, Mesa for the GL variant, SDL2, valgrind for the instruction
#                           counts and libxcb-cursor for the shared objects' target
#   tools/deps.sh --list KIND...   prints the packages of those kinds, comma-separated, and
#                                  installs nothing (tools/build-root.sh takes the linux ones)
# As root it installs them; otherwise through sudo; without sudo it prints the command to run
# as root and exits with status 3.
set -euo pipefail
list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi

# The launcher speaks to the X server through XCB alone: libxcb, its XRandR, libxcb-cursor and
# the XCB libraries that one needs (linked in from their static archives), the X protocol's
# headers (keysyms).
linux=(cmake make g++ libxcb1-dev libxcb-randr0-dev libxcb-cursor-dev libxcb-image0-dev libxcb-render-util0-dev
       libxcb-render0-dev libxcb-shm0-dev libxcb-util-dev x11proto-dev libstb-dev)
sdl=(libsdl2-dev)
# xfonts-base: the message boxes draw with the core X fonts; a bare Xvfb has only `fixed`.
# xauth: Xvfb recommends it.
display=(xvfb xauth xfonts-base xdotool imagemagick)
# libxcursor1: the launchers' cursors get their names (from the tests' own theme, see
# tools/testenv.sh) only through it.
test=("${display[@]}" "${sdl[@]}" libgtest-dev openbox x11-utils x11-apps x11-xserver-utils python3 file libx11-dev
      libxfixes-dev libxtst-dev libxrandr-dev libxcursor1 git)
# Wine recommends the X libraries it loads at run time, so they are named: without
# libxcursor1:i386 its cursors have no names, without libxrandr2:i386 it sees no monitors.
windows=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 icoutils libxcursor1:i386
         libxrandr2:i386 libxi6:i386 libxfixes3:i386 libxrender1:i386 libxinerama1:i386 libxcomposite1:i386
         libxxf86vm1:i386)
package=(debootstrap util-linux util-linux-extra python3)
bench=(xvfb xauth libx11-dev libxdamage-dev libxtst-dev libgl1-mesa-dri binutils valgrind libxcb-cursor0 "${sdl[@]}")

wanted=()
for kind in "$@"; do
  case "$kind" in
    linux) wanted+=("${linux[@]}") ;;
    sdl) wanted+=("${sdl[@]}") ;;
    display) wanted+=("${display[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    *) echo "deps.sh: unknown build '$kind' (linux, sdl, display, test, windows, package or bench)" >&2; exit 2 ;;
  esac
done

if [ $list = 1 ]; then
  (IFS=,; echo "${wanted[*]}")
  exit 0
fi

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

i386=0
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  i386=1
fi
install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: these packages are missing and there is no sudo to install them; as root, run:" >&2
    [ $i386 = 0 ] || echo "  dpkg --add-architecture i386" >&2
    echo "  apt-get update && ${install[*]}" >&2
    exit 3
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
[ $i386 = 0 ] || "${sudo[@]}" dpkg --add-architecture i386
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
