#!/usr/bin/env bash
# Builds the Linux release for players on the oldest system it serves, Debian 11 (glibc 2.31), so
# that it runs there and on every later one:
#   tools/build-root.sh
# Makes once, then keeps, a `debootstrap --variant=minbase` root of Debian 11's main archive (which
# no longer changes) with the Linux build's packages (tools/deps.sh --list linux) and python3, and
# builds there with this source folder at /src: the release without tests into build/package-linux
# (the launcher, and the stand-in game that tests/release/other-systems.sh starts), then its
# archive into build/package-linux/package. SOURCE_DATE_EPOCH and CMAKE_BUILD_PARALLEL_LEVEL are
# passed on. The root is kept in ROOTS_CACHE (tools/roots.sh); a change of its packages makes a
# new one. Needs root, or sudo: the build itself runs as the caller, so its files are theirs.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "build-root: needs root, or sudo, to make and enter its root" >&2; exit 1; }
  exec sudo ROOTS_CACHE="${ROOTS_CACHE:-$HOME/.cache/kestal-fresh-root}" SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-}" \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" "$0" "$@"
fi
for tool in debootstrap unshare pivot_root flock; do
  command -v "$tool" >/dev/null || { echo "build-root: needs $tool (tools/deps.sh package)" >&2; exit 1; }
done
source "$source_dir/tools/roots.sh"

suite=bullseye
# NOTE: the archive's times; the root has no git to read them from the last commit.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)}
[ -n "$SOURCE_DATE_EPOCH" ] || { echo "build-root: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 1; }
packages="$("$source_dir/tools/deps.sh" --list linux),python3"
root=$roots_cache/build-$suite-$(echo "$packages" | md5sum | cut -c1-8)
mkdir -p "$roots_cache"
{
  flock 9
  if [ ! -f "$root/.made" ]; then
    echo "build-root: making the build root of Debian 11 in $root (once)"
    rm -rf --one-file-system "$root" "$roots_cache"/build-$suite-*
    roots_make "$root" "$suite" installed "$packages" || exit 1
    touch "$root/.made"
  fi
} 9>"$roots_cache/build-$suite.lock"

user=0:0
[ -n "${SUDO_UID:-}" ] && user=$SUDO_UID:${SUDO_GID:-$SUDO_UID}
build=build/package-linux
# A build folder of another CMake or source (a host's) is not this one's: it starts afresh.
if [ -f "$source_dir/$build/CMakeCache.txt" ] &&
  ! grep -qx 'CMAKE_HOME_DIRECTORY:INTERNAL=/src' "$source_dir/$build/CMakeCache.txt"; then
  rm -rf "$source_dir/$build"
fi
mkdir -p "$source_dir/build"
[ "$user" = 0:0 ] || chown "$user" "$source_dir/build"
env=(--env "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH" --env "CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
build_command='
  set -e
  cmake -S /src -B /src/'"$build"' -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF >/dev/null
  cmake --build /src/'"$build"' --target kestal-launcher standin
  cd /src/'"$build"' && cpack >/dev/null
  echo "build-root: built in Debian $(cat /etc/debian_version) with $(g++ --version | head -n 1)"'
if roots_can_mount; then
  roots_run "$root" --bind "$source_dir:/src" --user "$user" "${env[@]}" -- bash -c "$build_command"
  exit
fi
# NOTE: where no folder can be bound into the root (this runs in a chroot itself), the source
# goes into the root's /src (the files git has, or all but the builds of a copy that is no
# checkout), one build at a time, and the build comes back out.
echo "build-root: no private mounts here; building in a copy of the source inside the root"
{
  flock 9
  rm -rf "$root/src"
  mkdir -p "$root/src/build"
  # NOTE: the copy of the reproducible check lies inside this checkout's build folder: git
  # would take it for a folder of this checkout, whose files it then doesn't have.
  if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ]; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
      tar --null -T - -cf -) | tar -xf - -C "$root/src"
  else  # a copy that is no checkout (the reproducible check's): all but its builds
    tar --exclude=./build -C "$source_dir" -cf - . | tar -xf - -C "$root/src"
  fi
  [ ! -d "$source_dir/$build" ] || cp -a "$source_dir/$build" "$root/src/$build"
  chown -R "$user" "$root/src"
  roots_run "$root" --user "$user" "${env[@]}" -- bash -c "$build_command"
  rm -rf "${source_dir:?}/$build"
  cp -a "$root/src/$build" "$source_dir/$build"
  rm -rf "$root/src"
} 9>"$roots_cache/build-$suite.lock"
