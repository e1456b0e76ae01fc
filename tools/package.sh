#!/usr/bin/env bash
# Makes the release archives for players and their sums:
#   tools/package.sh
# builds the package-linux and package-windows presets (Release, no tests; each one
# `cmake --workflow --preset <name>`: configure, build, cpack) and writes into build/packages/
#   kestal-launcher-<version>-linux-x86_64.tar.gz
#   kestal-launcher-<version>-windows-x86.zip
#   SHA256SUMS
# The archives hold the times SOURCE_DATE_EPOCH, else the time of the last commit, so that two
# runs on the same source give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh linux windows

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
for preset in package-linux package-windows; do
  # Only this run's archive is collected.
  rm -rf "build/$preset/package"
  cmake --workflow --preset "$preset"
  find "build/$preset/package" -maxdepth 1 -type f -name 'kestal-launcher-*' \( -name '*.tar.gz' -o -name '*.zip' \) \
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
