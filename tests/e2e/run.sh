#!/usr/bin/env bash
# End-to-end tests of the installed launcher, each build on private X servers of its own:
#   tests/e2e/run.sh <linux-build-dir> <windows-build-dir> [e2e.py options: --sdl <sdl-build-dir> --build wine --scenario NAME --keep]
#   tests/e2e/run.sh --list
# Builds the X helper into the Linux build folder, then runs e2e.py, which prints one line per
# scenario and build and "N passed, N failed", and exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --list ]; then
  exec python3 "$here/e2e.py" --list
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 <linux-build-dir> <windows-build-dir> [options]" >&2
  exit 2
fi
linux=$1 windows=$2
shift 2
helper="$linux/tests/e2e/xhelper"
mkdir -p "$(dirname "$helper")"
if [ ! -x "$helper" ] || [ "$here/xhelper.c" -nt "$helper" ]; then
  cc -O2 -Wall -Wextra -Werror -o "$helper" "$here/xhelper.c" -lX11 -lXfixes -lXtst || {
    echo "tests/e2e: cannot build the X helper; it needs libx11-dev, libxfixes-dev and libxtst-dev" >&2
    exit 1
  }
fi
exec python3 "$here/e2e.py" --linux "$linux" --windows "$windows" --helper "$helper" "$@"
