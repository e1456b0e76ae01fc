#!/usr/bin/env bash
# Sets up and runs every test: installs what is missing, builds both builds, runs their
# unit and process tests (the Linux ones under ASan+UBSan too, the SDL2 option's as well, the
# Windows ones with Wine as Windows 10 and as Windows 7) and the
# end-to-end harness, then makes the release archives twice (the Linux one on Debian 11, in a
# build root: this needs root or sudo) and checks that they build reproducibly, the release
# executables' protections, and that the Linux one runs on glibc 2.31.
set -uo pipefail
cd "$(dirname "$0")"
tools/deps.sh linux sdl test windows package || exit 1
jobs=$(nproc)

passed=0 failed=0 failures=()
# Runs one suite and counts it; a failed suite doesn't stop the others.
suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
}

# Configures a preset (afresh where the system's packages changed under it) and builds it.
build() { tools/configure.sh "$1" && cmake --build --preset "$1" -j "$jobs"; }

linux_tests() { build release && ctest --preset release -j "$jobs"; }
sanitized_tests() { build asan && ctest --preset asan -j "$jobs"; }
sdl_tests() { build sdl && ctest --preset sdl -j "$jobs"; }
# Under Windows 10 and under the oldest Windows the exe declares (7), each whatever the other gave.
windows_tests() {
  build windows || return 1
  local status=0
  KESTAL_WINE_VERSION=win10 tests/win32/run.sh build/windows || status=1
  KESTAL_WINE_VERSION=win7 tests/win32/run.sh build/windows || status=1
  return $status
}
end_to_end() { tests/e2e/run.sh build/release build/windows --sdl build/sdl; }
# The archives made twice (the Linux release in its Debian 11 build root), then what the release
# executables carry and, for the Linux one, ask of a player's system.
release_checks() {
  local status=0
  tests/release/reproducible.sh build/windows || status=1
  tests/release/hardening.sh build/package-linux build/windows || status=1
  tests/release/portable.sh build/package-linux || status=1
  # On the oldest system the archive serves, with a player's libraries alone; tools/package.sh
  # has just made it. (All four systems: tests/release/other-systems.sh with no --suite.)
  tests/release/other-systems.sh --suite bullseye || status=1
  return $status
}

suite "linux build and tests" linux_tests
suite "linux tests under ASan+UBSan" sanitized_tests
suite "linux build on SDL2 and its tests" sdl_tests
suite "windows build and tests under Wine" windows_tests
suite "end to end: the X11, Windows and SDL2 builds" end_to_end
suite "release executables hardened, portable and reproducible, archives too" release_checks

echo
for name in "${failures[@]}"; do echo "FAILED: $name"; done
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
