#!/usr/bin/env bash
# Runs every test of the Windows build under Wine, on an X server of its own:
#   tests/win32/run.sh <build-dir>      (a built `windows` preset: build/windows)
# The unit tests, the process and backend tests and the check of the executable (the end-to-end scenarios
# are tests/e2e's); each one's output goes to <build-dir>/win32-tests/<name>.log. A test program
# still running after KESTAL_TEST_DEADLINE seconds (default 300) is ended and fails as hung. The last
# line is "N passed, N failed"; the exit status is non-zero if anything failed.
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

source "$source_dir/tools/testenv.sh"
drive="$build/wineprefix/dosdevices/k:"
stop() {
  testenv_stop
  rm -f "$drive"
}
trap stop EXIT

# An X server of its own and a throwaway Wine prefix inside the build tree, made once (~8 s).
[ -f "$build/wineprefix/system.reg" ] || echo "Making a Wine prefix in $build/wineprefix"
testenv_start --screen 1024x768 --wine "$build/wineprefix" --log "$work/testenv.log" || {
  echo "the test environment did not start: see $work/testenv.log"
  echo "0 passed, 1 failed"
  exit 1
}

# Drive K: is a fresh, empty folder, for the game start from a drive root.
mkdir -p "$work/drive-k"
ln -sfn "$work/drive-k" "$drive"
export KESTAL_TEST_ROOT_DRIVE=K:

passed=0
failed=0
deadline=${KESTAL_TEST_DEADLINE:-300}
# Runs one test, its output to a file (a game started under Wine would hold a pipe open), and
# ends it once it has run past the deadline.
check() {
  local name=$1 status=0
  shift
  timeout --kill-after=10 "$deadline" "$@" >"$work/$name.log" 2>&1 </dev/null || status=$?
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    echo "PASS $name"
    return
  fi
  failed=$((failed + 1))
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "FAIL $name: still running after $deadline s, ended as hung (see $work/$name.log; it ends with):"
  else
    echo "FAIL $name (see $work/$name.log):"
  fi
  tail -n 15 "$work/$name.log" | sed 's/^/    /'
}

check unit_tests wine "$build/tests/unit_tests.exe"
check win32_unit_tests wine "$build/tests/win32/win32_unit_tests.exe"
check win32_process_tests wine "$build/tests/win32/win32_process_tests.exe"
check win32_backend_tests wine "$build/tests/win32/win32_backend_tests.exe"
check executable bash "$here/exe_check.sh" "$build/platform/win32/kestal-launcher.exe" "$source_dir/art/kestal.ico"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
