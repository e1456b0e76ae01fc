#!/usr/bin/env bash
# Tries the Linux release archive where players run it, on systems other than the one it is made
# on: in a fresh Debian root of each suite that has only a desktop's run-time libraries for it
# (libxcb1, and what minbase has), the archive's kestal-launcher, on a private X server of
# this machine, is drawn as here, starts the stand-in game with PLAY as it should (-base brenik, in
# the game's folder, descriptors 0-2 only, in its own session), and shows the box of a failed start
# (the e2e harness's archive build, tests/e2e/in_root.sh):
#   tests/release/other-systems.sh [--suite SUITE]... [--allow-expired]
# SUITE: bullseye, bookworm, trixie, sid (default all four); --allow-expired as tools/fresh-root.sh
# has it. Run tools/package.sh first: it takes build/packages/*-linux-*.tar.gz and the stand-in of
# build/package-linux. Needs root, or sudo (debootstrap, chroot, mounts). Prints, per system, what the
# launcher needs there (ldd) and the harness's lines; the exit status is non-zero if anything failed.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/tools/roots.sh"
suites=()
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) suites+=("$2"); shift 2 ;;
    --suite=*) suites+=("${1#--suite=}"); shift ;;
    --allow-expired) export ROOTS_ALLOW_EXPIRED=1; shift ;;
    *) echo "usage: $0 [--suite SUITE]... [--allow-expired]" >&2; exit 2 ;;
  esac
done
[ ${#suites[@]} -gt 0 ] || read -r -a suites <<<"$roots_suites"
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "other-systems: needs root, or sudo (debootstrap, chroot and mounts)" >&2; exit 1; }
  exec sudo ROOTS_CACHE="$roots_cache" ROOTS_ALLOW_EXPIRED="${ROOTS_ALLOW_EXPIRED:-0}" "$0" "${suites[@]/#/--suite=}"
fi
if ! roots_can_mount; then
  # NOTE: the launcher runs in each root with the root's /proc and this machine's /tmp mounted,
  # which can't be made private where this runs in a chroot itself.
  echo "other-systems: skipped: no private mounts can be made here (this runs in a chroot), so no root can be entered"
  exit 0
fi
archive=$(ls "$source_dir"/build/packages/kestal-launcher-*-linux-*.tar.gz 2>/dev/null | head -n 1)
[ -n "$archive" ] && [ -x "$source_dir/build/package-linux/tests/standin/standin" ] ||
  { echo "other-systems: no archive in build/packages, or no stand-in in build/package-linux: run tools/package.sh" >&2; exit 1; }

mkdir -p "$roots_cache/roots"
failed=()
for suite in "${suites[@]}"; do
  echo "=== $suite"
  root=$(mktemp -d "$roots_cache/roots/player.XXXXXX")
  started=$(date +%s)
  if ! roots_make "$root" "$suite" updated libxcb1; then
    failed+=("$suite (no root)")
    rm -rf --one-file-system "$root"
    continue
  fi
  echo "Debian $(cat "$root/etc/debian_version"), $(roots_run "$root" -- sh -c 'ldd --version | head -n 1')"
  mkdir -p "$root/opt/kestal"
  tar -xzf "$archive" -C "$root/opt/kestal" --wildcards --strip-components=1 '*/kestal-launcher'
  roots_run "$root" -- sh -c 'ldd /opt/kestal/kestal-launcher' | sed 's/^/  /'
  if tests=$("$source_dir/tests/e2e/run.sh" "$source_dir/build/package-linux" "$source_dir/build/windows" \
    --archive "$archive" --root "$root" --build archive 2>&1); then
    echo "$tests" | sed 's/^/  /'
  else
    echo "$tests" | sed 's/^/  /'
    failed+=("$suite")
  fi
  echo "  ($(($(date +%s) - started)) s)"
  rm -rf --one-file-system "$root"
done
echo
for suite in "${failed[@]}"; do echo "FAILED: $suite"; done
echo "systems: $((${#suites[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
