#!/usr/bin/env bash
# Runs a command on a fresh Debian: makes a `debootstrap --variant=minbase` root of the suite with
# git added, clones this repository's HEAD into it and runs the command there, in the clone:
#   tools/fresh-root.sh [options] [--] COMMAND     e.g. tools/fresh-root.sh './run.sh && ./test.sh'
# Options:
#   --suite SUITE      bullseye (Debian 11), bookworm (12, the default), trixie (13) or sid
#   --as-installed     the suite's main archive alone, as a system is installed from its release
#                      before its first update; without it the root is brought up to date from the
#                      suite's -updates and -security archives (sid has neither)
#   --allow-expired    takes an archive whose Release file has expired (sid's can), which apt
#                      otherwise refuses, and says so
#   --with "PACKAGES"  installs these in the root first, with what they recommend, as apt does
#                      by default (a desktop's everyday packages, say);
#                      a name ending in :i386 adds that architecture
#   --user             runs COMMAND as the user `player`, who has neither root nor sudo
#   --chroot           runs COMMAND in a plain chroot of the root (with /proc mounted), as Debian's
#                      package builders run tests, rather than on a / of its own
#   --keep DIR         makes the root in DIR (which must not exist) and leaves it there; without
#                      it the root is made under the cache folder and removed at the end
#   --mirror URL       the Debian mirror; by default the first one of this machine's apt sources
# COMMAND runs through bash, with no display and a bare environment, on a / that is a mount of
# its own (pivot_root), /proc and /sys, this machine's /dev (with /dev/pts), and a tmpfs /dev/shm
# and /tmp, in private mount and PID namespaces: when it ends, every process it left is ended and
# every mount is gone (tools/roots.sh). Prints how long COMMAND took and ends with its exit status.
# Needs root, debootstrap, unshare and pivot_root (tools/deps.sh package). The packages of
# the base root are kept in FRESH_ROOT_CACHE (default ~/.cache/kestal-fresh-root), so the next
# root is made without downloading them.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/tools/roots.sh"
suite=bookworm mode=updated with="" user=0 keep="" plain=()
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) suite=$2; shift 2 ;;
    --as-installed) mode=installed; shift ;;
    --allow-expired) export ROOTS_ALLOW_EXPIRED=1; shift ;;
    --with) with=$2; shift 2 ;;
    --user) user=1; shift ;;
    --chroot) plain=(--chroot); shift ;;
    --keep) keep=$2; shift 2 ;;
    --mirror) export ROOTS_MIRROR=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "fresh-root: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--suite SUITE] [--as-installed] [--allow-expired] [--with \"PACKAGES\"] [--user] [--chroot] [--keep DIR]" \
    "[--mirror URL] [--] COMMAND" >&2
  exit 2
fi
command=$*
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
for tool in debootstrap unshare pivot_root git; do
  command -v "$tool" >/dev/null || { echo "fresh-root: needs $tool (tools/deps.sh package)" >&2; exit 1; }
done
[ "${ROOTS_ALLOW_EXPIRED:-0}" = 0 ] ||
  echo "fresh-root: NOTE: apt takes the archive even where its Release file has expired (--allow-expired)"

if [ -n "$keep" ]; then
  [ ! -e "$keep" ] || { echo "fresh-root: $keep exists" >&2; exit 1; }
  root=$keep
else
  mkdir -p "$roots_cache/roots"
  root=$(mktemp -d "$roots_cache/roots/root.XXXXXX")
  # Removes the root, unless something is still mounted inside it (then says so).
  remove_root() {
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
      echo "fresh-root: something is still mounted in $root; not removing it" >&2
    else
      rm -rf --one-file-system "$root"
    fi
  }
  trap remove_root EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
fi
echo "fresh-root: making a $suite root ($([ $mode = installed ] && echo "as installed, main alone" || echo "up to date")) in $root"
roots_make "$root" "$suite" "$mode" git || exit 1
chroot "$root" useradd --create-home --shell /bin/bash player

clone=/home/player/kestal-launcher
git clone -q --no-hardlinks "$source_dir" "$root$clone"
echo "fresh-root: cloned $(git -C "$source_dir" log -1 --format='%h %s') into $clone"
[ -z "$(git -C "$source_dir" status --porcelain)" ] || echo "fresh-root: NOTE: uncommitted changes here are not in the clone"
[ "$user" = 0 ] || chroot "$root" chown -R player:player "$clone"

if [ -n "$with" ]; then
  echo "fresh-root: installing $with"
  if [[ " $with " == *":i386 "* ]]; then
    chroot "$root" dpkg --add-architecture i386
    roots_apt "$root" update >/dev/null || exit 1
  fi
  # shellcheck disable=SC2086
  roots_apt "$root" install $with >/dev/null || exit 1
fi

who=()
[ "$user" = 0 ] || who=(--user "$(chroot "$root" id -u player):$(chroot "$root" id -g player)")
set +e
start=$(date +%s)
if [ "$user" = 0 ]; then who+=(--env USER=root); else who+=(--env USER=player --env HOME=/home/player); fi
roots_run "$root" "${who[@]}" "${plain[@]}" -- \
  bash -c 'cd "$1" && eval "$2"' bash "$clone" "$command"
status=$?
echo "fresh-root: '$command' took $(($(date +%s) - start)) s, exit status $status"
exit $status
