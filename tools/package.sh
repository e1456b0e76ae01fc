#!/usr/bin/env bash
# Makes the release archives for players and their sums:
#   tools/package.sh
# builds the Linux release on Debian 11, the oldest system it serves, in a build root of its own
# (tools/build-root.sh, into build/package-linux; needs root or sudo), and the Windows release
# with the package-windows preset (`cmake --workflow --preset package-windows`: configure, build,
# cpack), both Release without tests, and writes into build/packages/
#   kestal-launcher-<version>-linux-x86_64.tar.gz
#   kestal-launcher-<version>-windows-x86.zip
#   SHA256SUMS
# The archives hold the times SOURCE_DATE_EPOCH, else the time of the last commit, so that two
# runs on the same source give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh windows package

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || {
    echo "package.sh: not a git checkout; set SOURCE_DATE_EPOCH" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

out=build/packages
rm -rf "$out"
mkdir -p "$out"
# Only this run's archives are collected.
rm -rf build/package-linux/package build/package-windows/package
tools/build-root.sh
cmake --workflow --preset package-windows
for folder in build/package-linux/package build/package-windows/package; do
  find "$folder" -maxdepth 1 -type f -name 'kestal-launcher-*' \( -name '*.tar.gz' -o -name '*.zip' \) \
    -exec cp {} "$out/" \;
done
cd "$out"
archives=(kestal-launcher-*-linux-*.tar.gz kestal-launcher-*-windows-*.zip)
for archive in "${archives[@]}"; do
  [ -f "$archive" ] || { echo "package.sh: no archive $archive was made" >&2; exit 1; }
done
sha256sum "${archives[@]}" >SHA256SUMS
echo "package.sh: in $PWD:"
cat SHA256SUMS
