#!/usr/bin/env bash
# Checks that both release executables carry the protections of a careful release, from their
# headers and symbols:
#   tests/release/hardening.sh <linux-release-build> <windows-release-build>
# Linux: PIE, full RELRO (relro and bind-now), a stack that can't execute, stack protector and
# _FORTIFY_SOURCE calls, CET branch targets; every compile of the build with the hardening flags
# (stack clash protection leaves no trace in the executable). Windows: no link time in the PE
# header, ASLR with its relocations, NX, Terminal Server aware, the DLL search limit looked up.
set -uo pipefail
if [ $# -ne 2 ] || [ ! -d "$1" ] || [ ! -d "$2" ]; then
  echo "usage: $0 <linux-release-build> <windows-release-build>" >&2
  exit 2
fi
linux_build=$1 windows_build=$2
failures=0

# Counts and prints one missing protection.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The one release executable named $2 under the platform folder of build $1.
executable() { find "$1/platform" -name "$2" -type f -perm -u+x | head -n 1; }

elf=$(executable "$linux_build" kestal-launcher)
exe=$(executable "$windows_build" kestal-launcher.exe)
[ -n "$elf" ] || { echo "FAIL: no kestal-launcher under $linux_build/platform"; exit 1; }
[ -n "$exe" ] || { echo "FAIL: no kestal-launcher.exe under $windows_build/platform"; exit 1; }

# --- Linux ---------------------------------------------------------------------------------------
dynamic=$(readelf -dW "$elf")
segments=$(readelf -lW "$elf")
symbols=$(readelf -sW --dyn-syms "$elf")
grep -q 'Type: *DYN' <<<"$(readelf -hW "$elf")" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "Linux: not PIE"
grep -q 'GNU_RELRO' <<<"$segments" || fail "Linux: no RELRO segment"
grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" || fail "Linux: no BIND_NOW (RELRO only partial)"
grep -Eq 'GNU_STACK .* RW  ' <<<"$segments" || fail "Linux: the stack is executable, or has no GNU_STACK"
grep -q ' __stack_chk_fail' <<<"$symbols" || fail "Linux: no stack protector (__stack_chk_fail)"
grep -Eq ' __[a-z_]+_chk(@| )' <<<"$symbols" || fail "Linux: no fortified call (__*_chk): _FORTIFY_SOURCE missing"
# With -fcf-protection every function that can be called indirectly starts with endbr64.
[[ $(objdump -d --no-show-raw-insn --disassemble=main "$elf" | grep -A1 '<main>:' | tail -n 1) == *endbr64* ]] ||
  fail "Linux: main does not start with endbr64 (no -fcf-protection)"
python3 - "$linux_build/compile_commands.json" <<'PY' || failures=$((failures + 1))
import json, sys
wanted = ["-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection", "-D_FORTIFY_SOURCE="]
bad = 0
for entry in json.load(open(sys.argv[1])):
    command = entry.get("command") or " ".join(entry.get("arguments", []))
    missing = [flag for flag in wanted if flag not in command]
    if missing:
        print("FAIL: Linux: %s compiled without %s" % (entry["file"], " ".join(missing)))
        bad += 1
sys.exit(1 if bad else 0)
PY

# --- Windows -------------------------------------------------------------------------------------
# The PE header's TimeDateStamp: 4 bytes, 8 bytes after the "PE\0\0" that offset 0x3c points to.
pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$exe" | tr -d ' ')
[ "$stamp" = 0 ] || fail "Windows: the PE header holds a link time ($stamp)"
header=$(i686-w64-mingw32-objdump -p "$exe")
characteristics=$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$header")
for flag in DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE; do
  grep -qw "$flag" <<<"$characteristics" || fail "Windows: DllCharacteristics lacks $flag"
done
# NOTE: ASLR can only move an image that keeps its base relocations.
grep -q 'relocations stripped' <<<"$header" && fail "Windows: relocations stripped, so ASLR can't move it"
i686-w64-mingw32-objdump -h "$exe" | grep -q ' \.reloc ' || fail "Windows: no .reloc section"
grep -qa SetDefaultDllDirectories "$exe" || fail "Windows: SetDefaultDllDirectories is not looked up"

if [ "$failures" -eq 0 ]; then
  echo "both release executables carry every protection"
  echo "  $elf: PIE, RELRO, BIND_NOW, NX stack, stack protector, FORTIFY, CET"
  echo "  $exe: Time/Date 0, DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVICE_AWARE, .reloc"
fi
exit $((failures > 0))
