#!/usr/bin/env bash
# Configures a CMake preset's build folder, afresh when the system's build packages changed since
# it was made:
#   tools/configure.sh PRESET [cmake options]
# run.sh and test.sh configure through it. NOTE: a package update can replace a header or a
# library with a file that keeps its package's older time stamp (Debian 12's libc6-dev security
# update did so with sys/pidfd.h), so make sees nothing to rebuild; what the folder was made with
# is kept in it (.packages: the compilers, CMake and every -dev package, with their versions), and
# a folder made with other ones is removed first. Prints CMake's output only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
folder=build/$preset

# The build's packages as installed now, one "name:arch version" a line; empty off Debian.
packages() {
  command -v dpkg-query >/dev/null || return 0
  dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture} ${Version}\n' 2>/dev/null |
    awk '$1 == "installed" { print $2, $3 }' |
    grep -E '^((gcc|g\+\+|cpp|binutils|cmake|make|mingw-w64|libc6|libstdc\+\+|libgcc)[^ ]*|[^ ]*-dev(:[a-z0-9]+)?) ' |
    sort || true
}

now=$(packages)
if [ -f "$folder/CMakeCache.txt" ] && [ "$(cat "$folder/.packages" 2>/dev/null)" != "$now" ]; then
  echo "configure: the system's build packages changed since $folder was made; building it afresh"
  rm -rf "$folder"
fi
mkdir -p build
log=build/configure-$preset.log
if ! cmake --preset "$preset" "$@" >"$log" 2>&1; then
  cat "$log"
  echo "configure: configuring $preset failed (above; also in $log)" >&2
  exit 1
fi
printf '%s\n' "$now" >"$folder/.packages"
