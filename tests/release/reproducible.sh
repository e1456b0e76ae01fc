#!/usr/bin/env bash
# Checks that the release builds and archives depend on the source alone:
#   tests/release/reproducible.sh <windows-release-build>
# Makes the archives here with tools/package.sh, then copies the source into another folder
# and makes them there again, later and under another absolute path. The release executables
# of both package runs (and the Windows one of the given build, made earlier with the tests),
# the two archives and SHA256SUMS must be the same, byte for byte. Prints the sha256 of each.
# Also checks that the archived Linux executable is stripped. (The Linux release is built on
# Debian 11, tools/build-root.sh, so a Linux build of this machine's is no release to compare.)
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <windows-release-build>" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=$(cd "$1" && pwd)
work=$source_dir/build/reproducible
rm -rf "$work"
mkdir -p "$work"
failures=0

# Counts and prints one difference.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The one release executable named $2 under the platform folder of build $1.
executable() { find "$1/platform" -name "$2" -type f -perm -u+x | head -n 1; }

# Runs tools/package.sh in source folder $1, its output into $2.
package() {
  (cd "$1" && tools/package.sh) >"$2" 2>&1 || { echo "FAIL: tools/package.sh in $1, see $2"; tail -n 20 "$2"; return 1; }
}

# NOTE: both runs take the time from this checkout; the copy is no git checkout.
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct) || exit 1
export SOURCE_DATE_EPOCH

package "$source_dir" "$work/package-here.log" || exit 1
# The copy: the files git has here, committed or not, in a folder of another name and depth.
copy="$work/another folder/kestal"
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) | tar -xf - -C "$copy" || exit 1
package "$copy" "$work/package-copy.log" || exit 1

# Compares files $2... with the first ($1), printing each one's sha256.
same() {
  local first=$1 file
  sha256sum "$@" | sed "s|$source_dir/||"
  for file in "${@:2}"; do
    cmp -s "$first" "$file" || fail "$(basename "$first"): ${file#"$source_dir"/} differs from ${first#"$source_dir"/}"
  done
}

same "$(executable "$source_dir/build/package-linux" kestal-launcher)" "$(executable "$copy/build/package-linux" kestal-launcher)"
same "$(executable "$windows_build" kestal-launcher.exe)" "$(executable "$source_dir/build/package-windows" kestal-launcher.exe)" \
  "$(executable "$copy/build/package-windows" kestal-launcher.exe)"
for file in "$source_dir"/build/packages/*; do
  same "$file" "$copy/build/packages/$(basename "$file")"
done

# What the archive holds is the stripped install: cmake --install strips a release.
packaged=$work/packaged-kestal-launcher
tar -xzOf "$source_dir"/build/packages/kestal-launcher-*-linux-*.tar.gz --wildcards '*/kestal-launcher' >"$packaged" ||
  fail "no kestal-launcher in the Linux archive"
readelf -SW "$packaged" | grep -q '\.symtab' && fail "the Linux archive's kestal-launcher is not stripped"
# The zip, extracted into the game's folder, puts the launcher there: its entries are in no folder.
python3 - "$source_dir"/build/packages/kestal-launcher-*-windows-*.zip <<'EOF_PY' || fail "the Windows archive is not flat"
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
sys.exit("kestal-launcher.exe" not in names or any("/" in name for name in names))
EOF_PY

[ "$failures" -eq 0 ] && echo "every executable and archive is the same in both folders"
exit $((failures > 0))
