#!/usr/bin/env bash
# Runs every test of the Windows build under Wine, on an X server of its own:
#   tests/win32/run.sh <build-dir>      (a built `windows` preset: build/windows)
# The unit tests, the process tests, the check of the executable and the end-to-end
# scenarios; each one's output goes to <build-dir>/win32-tests/<name>.log. The last line is
# "N passed, N failed"; the exit status is non-zero if anything failed.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work="$build/win32-tests"
rm -rf "$work"
mkdir -p "$work"

# NOTE: an exe in a non-ASCII folder does not even start under Wine without a UTF-8 locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

xvfb=""
drive="$WINEPREFIX/dosdevices/k:"
stop() {
  wineserver -k 2>/dev/null
  rm -f "$drive"
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
}
trap stop EXIT

# A throwaway prefix inside the build tree, made once (~8 s).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making a Wine prefix in $WINEPREFIX"
  wineboot -i >"$work/wineboot.log" 2>&1 || {
    echo "wineboot failed: see $work/wineboot.log"
    echo "0 passed, 1 failed"
    exit 1
  }
fi
wineserver -k 2>/dev/null

# An X server with a display number nobody else has.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || {
  echo "Xvfb did not start: see $work/xvfb.log"
  echo "0 passed, 1 failed"
  exit 1
}
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

# Drive K: is a fresh, empty folder, for the game start from a drive root.
mkdir -p "$work/drive-k"
ln -sfn "$work/drive-k" "$drive"
export KESTAL_TEST_ROOT_DRIVE=K:

# The cursor's name is read through XFixes by the end-to-end tests' helper, where it builds.
if cc -O2 -o "$work/xhelper" "$source_dir/tests/e2e/xhelper.c" -lX11 -lXfixes -lXtst >"$work/xhelper.log" 2>&1; then
  export KESTAL_XHELPER="$work/xhelper"
fi

passed=0
failed=0
# Runs one test, its output to a file (a game started under Wine would hold a pipe open).
check() {
  local name=$1
  shift
  if "$@" >"$work/$name.log" 2>&1 </dev/null; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name (see $work/$name.log):"
    tail -n 15 "$work/$name.log" | sed 's/^/    /'
  fi
}

check unit_tests wine "$build/tests/unit_tests.exe"
check win32_unit_tests wine "$build/tests/win32/win32_unit_tests.exe"
check win32_process_tests wine "$build/tests/win32/win32_process_tests.exe"
check executable bash "$here/exe_check.sh" "$build/platform/win32/kestal-launcher.exe" "$source_dir/art/kestal.ico"
for scenario in $(bash "$here/e2e.sh" --list); do
  check "e2e_$scenario" bash "$here/e2e.sh" "$build" "$source_dir" "$scenario"
  wineserver -k 2>/dev/null  # nothing of one scenario lives on into the next
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
