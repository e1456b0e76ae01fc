#!/usr/bin/env bash
# Checks that the Linux release asks no more of a player's system than the archive's README says:
#   tests/release/portable.sh <linux-release-build>
# From its dynamic section and symbol versions: no glibc symbol version above GLIBC_2.31 (Debian
# 11, Ubuntu 20.04, RHEL 9 and later have it), none of libstdc++'s or libgcc's (both are inside
# it), and no shared library beyond the C library's and libxcb's. Prints what it needs.
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <linux-release-build>" >&2
  exit 2
fi
oldest=2.31
allowed=(libc.so.6 ld-linux-x86-64.so.2 libxcb.so.1)
elf=$(find "$1/platform" -name kestal-launcher -type f -perm -u+x | head -n 1)
[ -n "$elf" ] || { echo "FAIL: no kestal-launcher under $1/platform"; exit 1; }
failures=0

# Counts and prints one thing it asks too much of.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

versions=$(objdump -T "$elf" | grep -oE '\b(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9][0-9.]*' | sort -Vu)
newest=$(grep '^GLIBC_' <<<"$versions" | sort -V | tail -n 1)
for version in $(grep '^GLIBC_' <<<"$versions"); do
  [ "$(printf '%s\n' "${version#GLIBC_}" "$oldest" | sort -V | tail -n 1)" = "$oldest" ] ||
    fail "$elf needs $version ($(objdump -T "$elf" | grep -F "($version)" | awk '{ print $NF }' | tr '\n' ' '))"
done
for version in $(grep -v '^GLIBC_' <<<"$versions"); do
  fail "$elf needs $version from the system: its C++ run time is to be inside it"
done
needed=$(objdump -p "$elf" | awk '$1 == "NEEDED" { print $2 }')
for library in $needed; do
  [[ " ${allowed[*]} " == *" $library "* ]] || fail "$elf needs $library, which the archive's README does not name"
done

if [ "$failures" -eq 0 ]; then
  echo "the Linux release runs on glibc $oldest and later: $elf needs $newest at most, and" $needed
fi
exit $((failures > 0))
