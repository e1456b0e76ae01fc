#!/usr/bin/env bash
# Runs a command on a fresh Debian 12: makes a `debootstrap --variant=minbase bookworm` root with
# git added, clones this repository's HEAD into it and runs the command there, in the clone:
#   tools/fresh-root.sh [options] [--] COMMAND     e.g. tools/fresh-root.sh './run.sh && ./test.sh'
# Options:
#   --with "PACKAGES"  installs these in the root first, with what they recommend, as apt does
#                      by default (a desktop's everyday packages, say);
#                      a name ending in :i386 adds that architecture
#   --user             runs COMMAND as the user `player`, who has neither root nor sudo
#   --keep DIR         makes the root in DIR (which must not exist) and leaves it there; without
#                      it the root is made under the cache folder and removed at the end
#   --mirror URL       the Debian mirror; by default the first one of this machine's apt sources
#                      that serves bookworm
# COMMAND runs through bash, with no display and a bare environment, on a / that is a mount of
# its own (pivot_root), /proc and /sys, this machine's /dev (with /dev/pts), and a tmpfs /dev/shm
# and /tmp, in private mount and PID namespaces: when it
# ends, every process it left is ended and every mount is gone. Prints how long COMMAND took and
# ends with its exit status.
# Needs root, debootstrap and unshare (`apt-get install debootstrap util-linux`). The packages of
# the base root are kept in FRESH_ROOT_CACHE (default ~/.cache/kestal-fresh-root), so the next
# root is made without downloading them.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cache=${FRESH_ROOT_CACHE:-$HOME/.cache/kestal-fresh-root}
with="" user=0 keep="" mirror=""
while [ $# -gt 0 ]; do
  case "$1" in
    --with) with=$2; shift 2 ;;
    --user) user=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    --mirror) mirror=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "fresh-root: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--with \"PACKAGES\"] [--user] [--keep DIR] [--mirror URL] [--] COMMAND" >&2
  exit 2
fi
command=$*
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
for tool in debootstrap unshare git; do
  command -v "$tool" >/dev/null || { echo "fresh-root: needs $tool (apt-get install $tool)" >&2; exit 1; }
done

# The first mirror this machine's apt sources give for bookworm, one-line or deb822 format.
host_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && awk '$1 == "deb" && / bookworm/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; next } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && awk 'BEGIN { RS = ""; FS = "\n" } /Suites:[^\n]*bookworm/ {
        for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { split($i, f, " "); print f[2] } }' "$file"
  done
  return 0
}
[ -n "$mirror" ] || mirror=$(host_mirror | grep -v -- '-security' | head -n 1 || true)
[ -n "$mirror" ] || { echo "fresh-root: no bookworm mirror in /etc/apt; give one with --mirror" >&2; exit 1; }

mkdir -p "$cache"
tarball=$cache/bookworm-minbase-git.tar.gz
if [ ! -f "$tarball" ]; then
  echo "fresh-root: downloading the base root's packages from $mirror into $tarball"
  debootstrap --variant=minbase --include=git --make-tarball="$tarball.part" bookworm "$cache/tarball-work" "$mirror"
  rm -rf "$cache/tarball-work"
  mv "$tarball.part" "$tarball"
fi

if [ -n "$keep" ]; then
  [ ! -e "$keep" ] || { echo "fresh-root: $keep exists" >&2; exit 1; }
  root=$keep
  mkdir -p "$root"
else
  mkdir -p "$cache/roots"
  root=$(mktemp -d "$cache/roots/root.XXXXXX")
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
chmod 755 "$root"  # mktemp makes it 0700: no user could enter it
echo "fresh-root: making the root in $root"
debootstrap --variant=minbase --include=git --unpack-tarball="$tarball" bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -n 20 "$root.log"; echo "fresh-root: debootstrap failed, see $root.log" >&2; exit 1; }
rm -f "$root.log"
printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$mirror" "$mirror" >"$root/etc/apt/sources.list"
security=$(host_mirror | grep -- '-security' | head -n 1 || true)
[ -z "$security" ] || printf 'deb %s bookworm-security main\n' "$security" >>"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# NOTE: no init runs in the root; packages must not try to start services there.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
chroot "$root" useradd --create-home --shell /bin/bash player

clone=/home/player/kestal-launcher
git clone -q --no-hardlinks "$source_dir" "$root$clone"
echo "fresh-root: cloned $(git -C "$source_dir" log -1 --format='%h %s') into $clone"
[ -z "$(git -C "$source_dir" status --porcelain)" ] || echo "fresh-root: NOTE: uncommitted changes here are not in the clone"
[ "$user" = 0 ] || chroot "$root" chown -R player:player "$clone"

# What runs inside the namespaces: the mounts, the packages asked for, then COMMAND.
inside=$(cat <<'EOF'
set -e
root=$1 user=$2 with=$3 clone=$4 command=$5
# The root a mount of its own, as / is on a machine (a program may make / private, say).
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
# NOTE: pivot_root, not a chroot around each command: a program that makes a mount namespace of
# its own inside a chroot no longer finds itself (/proc/self/exe names the path outside).
cd "$root"
mkdir .fresh-root-host
pivot_root . .fresh-root-host
umount -l /.fresh-root-host
rmdir /.fresh-root-host
root=/
bare=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)
if [ -n "$with" ]; then
  echo "fresh-root: installing $with"
  if [[ " $with " == *":i386 "* ]]; then chroot "$root" dpkg --add-architecture i386; fi
  chroot "$root" "${bare[@]}" apt-get update -q >/dev/null
  # shellcheck disable=SC2086
  chroot "$root" "${bare[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -q $with >/dev/null
fi
if [ "$user" = 1 ]; then
  who=(--userspec=player:player) bare+=(HOME=/home/player USER=player)
else
  who=() bare+=(HOME=/root USER=root)
fi
set +e
start=$(date +%s)
chroot "${who[@]}" "$root" "${bare[@]}" bash -c 'cd "$1" && eval "$2"' bash "$clone" "$command"
status=$?
echo "fresh-root: '$command' took $(($(date +%s) - start)) s, exit status $status"
exit $status
EOF
)
set +e
unshare --mount --propagation private --pid --fork bash -c "$inside" bash "$root" "$user" "$with" "$clone" "$command"
status=$?
exit $status
