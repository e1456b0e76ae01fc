#!/usr/bin/env bash
# Runs a program as a program of another system, for the e2e harness's archive build:
#   tests/e2e/in_root.sh ROOT COMMAND [ARGS]
# in the Debian root ROOT by chroot, in a mount namespace of its own with the root's /proc, this
# machine's /dev, and this machine's /tmp, where the harness's folders and the X server's socket
# are; in the working folder it was started in, as the same process (no fork), so that its pid
# is the one the harness started. Needs root.
set -euo pipefail
root=$1
shift
exec unshare --mount --propagation private bash -c '
  root=$1 folder=$2
  shift 2
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount --rbind /tmp "$root/tmp"
  exec chroot "$root" /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$folder" "$@"' bash "$root" "$PWD" "$@"
