#!/usr/bin/env bash
# Checks the built Windows executable as a file: a 32-bit GUI program for Windows 7 and later
# (the PE header's OS and subsystem versions 6.1, the manifest's oldest system), importing system DLLs
# only, with icon 30001 in icon group 1 made from art/kestal.ico, the version record and the
# manifest.
#   exe_check.sh <kestal-launcher.exe> <kestal.ico>
set -uo pipefail
exe=$1
ico=$2
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Standard input as one line of hex digits.
hex() { od -An -v -tx1 | tr -d ' \n'; }

# A text as the hex of its UTF-16LE bytes, as resources hold it.
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | hex; }

# NOTE: ld marks a stripped image "debug stripped", which file(1) shows as "(stripped to
# external PDB)"; there is no PDB.
description=$(file -b "$exe")
[[ $description =~ ^PE32\ executable\ \(GUI\)\ Intel\ 80386(\ \(stripped\ to\ external\ PDB\))?,\ for\ MS\ Windows ]] ||
  fail "not a 32-bit GUI program: $description"

# Only DLLs that every Windows has; the C++ run time is linked in.
imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
[ -n "$imports" ] || fail "no imports found"
for dll in $imports; do
  case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | imm32.dll | msvcrt.dll) ;;
    *) fail "imports $dll" ;;
  esac
done

# The oldest Windows it runs on, Windows 7, in the header: an older one refuses it at once.
header=$(i686-w64-mingw32-objdump -p "$exe")
for field in MajorOSystemVersion=6 MinorOSystemVersion=1 MajorSubsystemVersion=6 MinorSubsystemVersion=1; do
  grep -qE "^${field%=*}\s+${field#*=}\$" <<<"$header" ||
    fail "the header's ${field%=*} is $(sed -n "s/^${field%=*}\s*//p" <<<"$header"), not ${field#*=}"
done

resources=$(wrestool -l "$exe")
for wanted in "--type=3 --name=30001 " "--type=14 --name=1 " "--type=16 --name=1 " "--type=24 --name=1 "; do
  grep -qF -- "$wanted" <<<"$resources" || fail "no resource $wanted"
done
[ "$(grep -c -- '--type=3 ' <<<"$resources")" -eq 1 ] || fail "not exactly one icon image"

# Icon 30001 is the .ico's one image, byte for byte; group 1 is the .ico's directory with
# that image's id in place of its file offset.
image_at=$(od -An -tu4 -j18 -N4 "$ico" | tr -d ' ')
image_size=$(od -An -tu4 -j14 -N4 "$ico" | tr -d ' ')
[ "$(wrestool -x --raw --type=3 --name=30001 "$exe" | hex)" = "$(tail -c +$((image_at + 1)) "$ico" | head -c "$image_size" | hex)" ] ||
  fail "icon 30001 is not the image of $ico"
[ "$(wrestool -x --raw --type=14 --name=1 "$exe" | hex)" = "$(head -c 18 "$ico" | hex)3175" ] ||
  fail "icon group 1 does not list icon 30001 alone"

# The version record: 1.0.0.0 as numbers (VS_FIXEDFILEINFO), then each string with its value.
version=$(wrestool -x --raw --type=16 --name=1 "$exe" | hex)
[[ $version == *bd04effe000001000000010000000000000001000000000* ]] || fail "file and product version are not 1.0.0.0"
[[ $version == *"$(utf16 040904B0)"* ]] || fail "no string block 040904B0"
for pair in "CompanyName=kestal" "FileDescription=kestal launcher" "FileVersion=1.00" \
  "InternalName=kestal-launcher" "OriginalFilename=kestal-launcher.exe" "ProductName=kestal launcher" \
  "ProductVersion=1.00"; do
  key=${pair%%=*}
  value=${pair#*=}
  # key, its terminating NUL, padding to 32 bits, the value and its NUL
  [[ $version =~ $(utf16 "$key")0000(0000)?$(utf16 "$value")0000 ]] || fail "version string $key is not \"$value\""
done
[[ $version =~ $(utf16 Translation)0000(0000)?0904b004 ]] || fail "translation is not 0x0409, 1200"

manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
# The first system the manifest names is Windows 7's.
for wanted in "PerMonitorV2" "true/pm" "Microsoft.Windows.Common-Controls" 'level="asInvoker"' \
  '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'; do
  grep -qF -- "$wanted" <<<"$manifest" || fail "the manifest lacks $wanted"
done

[ "$failures" -eq 0 ] && echo "the executable is as it should be"
exit $((failures > 0))
