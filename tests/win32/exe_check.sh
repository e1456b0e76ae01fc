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

# The PE header itself, read from the file: "PE\0\0" where the offset at 0x3C points, the
# machine i386 (0x14c) 4 bytes on, the optional header's magic PE32 (0x10b) 24 bytes on, and its
# subsystem, 68 bytes into that, the Windows GUI (2).
# Reads the unsigned number of $2 bytes at offset $1 of the executable, little-endian.
field() { od -An -tu"$2" -j"$1" -N"$2" "$exe" 2>/dev/null | tr -d ' '; }
pe=$(field 60 4)
if [ -z "$pe" ] || [ "$(od -An -c -j"$pe" -N4 "$exe" 2>/dev/null | tr -d ' ')" != 'PE\0\0' ]; then
  fail "no PE header where offset 0x3C points ($pe)"
else
  [ "$(field $((pe + 4)) 2)" = 332 ] || fail "not a program for i386: machine $(field $((pe + 4)) 2), not 332 (0x14c)"
  [ "$(field $((pe + 24)) 2)" = 267 ] || fail "not a 32-bit program: optional header magic $(field $((pe + 24)) 2), not 267 (PE32)"
  [ "$(field $((pe + 24 + 68)) 2)" = 2 ] || fail "not a GUI program: subsystem $(field $((pe + 24 + 68)) 2), not 2 (Windows GUI)"
fi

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
