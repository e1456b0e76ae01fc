# Debian roots for the project's scripts, in one place (sourced by tools/fresh-root.sh and
# tools/build-root.sh): a `debootstrap --variant=minbase` root of a Debian suite, made from
# packages kept in a cache, and a command run in it on mounts of its own.
#
#   roots_mirror                      the Debian mirror of this machine's apt sources
#   roots_make DIR SUITE MODE PACKAGES
#                                     makes a root of SUITE (bullseye, bookworm, trixie, sid) in
#                                     DIR with PACKAGES (comma-separated) added; MODE "installed"
#                                     gives it the sources of a system as installed from its
#                                     release, the suite's main archive alone, and "updated" those
#                                     of a kept one (main, -updates, -security), brought up to date
#   roots_run DIR [--bind FROM:TO]... [--user UID:GID] [--env NAME=VALUE]... [--chroot] -- COMMAND...
#                                     runs COMMAND in the root DIR as root or UID:GID, with a bare
#                                     environment (PATH, TERM, HOME, and each NAME), on a / that is a mount of its
#                                     own, its own /proc, /sys and a tmpfs /tmp and /dev/shm, this
#                                     machine's /dev, and each FROM folder at TO, in private mount
#                                     and PID namespaces: when it ends, so has every process it
#                                     left, and every mount is gone. --chroot: a plain chroot into
#                                     DIR instead of a / of its own, as Debian's package builders
#                                     run tests. Where no private mounts can be made (this runs in
#                                     a chroot itself), a plain chroot with no mounts and no binds
#   roots_can_mount                   whether private mounts can be made here
# Needs root, debootstrap, unshare and pivot_root. ROOTS_MIRROR overrides the mirror; ROOTS_ALLOW_EXPIRED=1
# lets apt take an archive whose Release file has expired (sid's can), which it otherwise refuses;
# the packages downloaded are kept in ROOTS_CACHE (default ~/.cache/kestal-fresh-root).

roots_cache=${ROOTS_CACHE:-${FRESH_ROOT_CACHE:-$HOME/.cache/kestal-fresh-root}}
roots_suites="bullseye bookworm trixie sid"

# Prints the URI of each apt source of this machine, one per line, with its suites after it.
roots_sources_here() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && awk '$1 == "deb" { uri = ""; suite = ""
        for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { uri = $i; suite = $(i + 1); break }
        if (uri != "") print uri, suite }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && awk 'BEGIN { RS = ""; FS = "\n" } { uri = ""; suites = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { split($i, f, " "); uri = f[2] }
          if ($i ~ /^Suites:/) { suites = substr($i, 8) }
        }
        if (uri != "") print uri, suites }' "$file"
  done
  return 0
}

# The mirror of Debian's own archive among this machine's sources (the first one that serves a
# Debian suite that is not -security), or ROOTS_MIRROR.
roots_mirror() {
  [ -n "${ROOTS_MIRROR:-}" ] && { echo "$ROOTS_MIRROR"; return; }
  roots_sources_here | grep -E ' (oldstable|stable|testing|unstable|bullseye|bookworm|trixie|forky|sid)( |-updates|$)' |
    grep -v -- '-security' | awk '{ print $1; exit }'
}

# The mirror of Debian's security archive among this machine's sources, if any.
roots_security_mirror() {
  roots_sources_here | grep -E ' [a-z]+-security' | awk '{ print $1; exit }'
}

# The apt sources of a root of SUITE in MODE.
roots_sources_list() {
  local suite=$1 mode=$2 mirror security
  mirror=$(roots_mirror)
  echo "deb $mirror $suite main"
  [ "$mode" = updated ] && [ "$suite" != sid ] || return 0
  echo "deb $mirror $suite-updates main"
  security=$(roots_security_mirror)
  [ -z "$security" ] || echo "deb $security $suite-security main"
}

# Says so on stderr and fails.
roots_fail() {
  echo "roots: $*" >&2
  return 1
}

roots_make() {
  local dir=$1 suite=$2 mode=$3 packages=$4 mirror tarball log
  case " $roots_suites " in *" $suite "*) ;; *) roots_fail "no suite $suite (one of: $roots_suites)"; return ;; esac
  case "$mode" in installed | updated) ;; *) roots_fail "no mode $mode (installed or updated)"; return ;; esac
  mirror=$(roots_mirror)
  [ -n "$mirror" ] || { roots_fail "no Debian mirror in /etc/apt; set ROOTS_MIRROR"; return; }
  mkdir -p "$roots_cache"
  # The packages of the suite's main archive, downloaded once.
  tarball=$roots_cache/$suite-minbase-$(echo "$packages" | md5sum | cut -c1-8).tar.gz
  if [ ! -f "$tarball" ]; then
    echo "roots: downloading $suite's packages from $mirror into $tarball" >&2
    rm -rf "$roots_cache/tarball-work.$$"
    debootstrap --variant=minbase ${packages:+--include="$packages"} --make-tarball="$tarball.part" "$suite" \
      "$roots_cache/tarball-work.$$" "$mirror" >"$tarball.log" 2>&1 ||
      { tail -n 20 "$tarball.log" >&2; roots_fail "debootstrap could not download $suite (see $tarball.log)"; return; }
    rm -rf "$roots_cache/tarball-work.$$"
    mv "$tarball.part" "$tarball"
  fi
  mkdir -p "$dir"
  chmod 755 "$dir"
  log=$dir.debootstrap.log
  debootstrap --variant=minbase ${packages:+--include="$packages"} --unpack-tarball="$tarball" "$suite" "$dir" \
    "$mirror" >"$log" 2>&1 || { tail -n 20 "$log" >&2; roots_fail "debootstrap failed, see $log"; return; }
  rm -f "$log"
  roots_sources_list "$suite" "$mode" >"$dir/etc/apt/sources.list"
  [ "${ROOTS_ALLOW_EXPIRED:-0}" = 1 ] &&
    echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/99kestal-allow-expired"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  # NOTE: no init runs in the root; packages must not try to start services there.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod +x "$dir/usr/sbin/policy-rc.d"
  roots_apt "$dir" update || return
  if [ "$mode" = updated ]; then
    roots_apt "$dir" upgrade || return
  fi
}

# Runs `apt-get -y -q ARGS` in the root; an expired archive is said as such.
roots_apt() {
  local dir=$1 out
  shift
  out=$(roots_run "$dir" -- env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" 2>&1) && return 0
  echo "$out" | tail -n 20 >&2
  if echo "$out" | grep -qi 'expired'; then
    roots_fail "apt-get $1 in the root refused an archive whose Release file has expired; set ROOTS_ALLOW_EXPIRED=1" \
      "(fresh-root.sh: --allow-expired) to take it anyway"
    return
  fi
  roots_fail "apt-get $* failed in $dir"
}

roots_run() {
  local dir=$1 binds=() user="" env=() plain=0
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --bind) binds+=("$2"); shift 2 ;;
      --user) user=$2; shift 2 ;;
      --env) env+=("$2"); shift 2 ;;
      --chroot) plain=1; shift ;;
      --) shift; break ;;
      *) roots_fail "roots_run: unknown option $1"; return ;;
    esac
  done
  # What runs inside the namespaces: the mounts, then COMMAND.
  local inside
  inside=$(cat <<'EOF'
set -e
root=$1 user=$2 binds=$3 envs=$4 plain=$5
shift 5
# The root a mount of its own, as / is on a machine (a program may make / private, say).
[ "$plain" = 1 ] || mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
while IFS= read -r bind; do
  [ -n "$bind" ] || continue
  mkdir -p "$root${bind#*:}"
  mount --bind "${bind%%:*}" "$root${bind#*:}"
done <<<"$binds"
# NOTE: pivot_root, not a chroot around each command: a program that makes a mount namespace of
# its own inside a chroot no longer finds itself (/proc/self/exe names the path outside).
# NOTE: pivot_root fails where this runs in a chroot itself (its / is no mount point): there the
# command runs in a plain chroot.
if [ "$plain" = 0 ]; then
  cd "$root"
  mkdir -p .roots-host
  if pivot_root . .roots-host 2>/dev/null; then
    umount -l /.roots-host
    rmdir /.roots-host
    root=/
  else
    rmdir .roots-host
  fi
fi
bare=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)
who=()
if [ -n "$user" ]; then who=(--userspec="$user") bare+=(HOME=/tmp); else bare+=(HOME=/root); fi
while IFS= read -r variable; do
  [ -n "$variable" ] && bare+=("$variable")
done <<<"$envs"
exec chroot "${who[@]}" "$root" "${bare[@]}" "$@"
EOF
  )
  if ! roots_can_mount; then
    # NOTE: where this runs in a chroot whose / is no mount point, mounts can't be made private:
    # each one would show on the machine's own / as well, and stay. The command then runs in a
    # plain chroot with no mounts at all, and no folder can be bound in.
    [ ${#binds[@]} -eq 0 ] || { roots_fail "roots_run: no folder can be bound into a root here (no private mounts)"; return; }
    local bare=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb) who=()
    if [ -n "$user" ]; then who=(--userspec="$user") bare+=(HOME=/tmp); else bare+=(HOME=/root); fi
    chroot "${who[@]}" "$dir" "${bare[@]}" "${env[@]}" "$@"
    return
  fi
  unshare --mount --propagation private --pid --fork bash -c "$inside" bash "$dir" "$user" \
    "$(printf '%s\n' "${binds[@]}")" "$(printf '%s\n' "${env[@]}")" "$plain" "$@"
}

# True where a mount namespace with private mounts can be made here (not in a chroot whose / is
# no mount point).
roots_can_mount() {
  unshare --mount --propagation private true 2>/dev/null
}
