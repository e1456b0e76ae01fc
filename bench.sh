#!/usr/bin/env bash
# Benchmarks the launcher against its baselines and prints one table of medians.
#
#   ./bench.sh
#
# Builds the Linux and Windows launchers and the programs in bench/ under build/bench/, starts a
# private Xvfb (1024x768x24) and a throwaway Wine prefix, and measures every figure from outside
# with bench/probe.c. docs/performance.md explains the table. No display of your own is needed.
#
#   BENCH_RUNS=N          runs per timed figure (first frame, click to game), default 20
#   BENCH_TRIP_RUNS=N     runs of the launcher's ABOUT/CLOSE memory figure, default 3 (the SDL
#                         renderer and the Windows launcher: one run each)
#   BENCH_TRIPS=N         round trips in each of those runs, default 100
#   BENCH_IDLE_RUNS=N     runs of the launcher's idle figure, default 3 (the others: one each)
#   BENCH_IDLE_SECONDS=S  how long each idle run sits, default 10
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
runs=${BENCH_RUNS:-20}
trip_runs=${BENCH_TRIP_RUNS:-3}
trips=${BENCH_TRIPS:-100}
idle_runs=${BENCH_IDLE_RUNS:-3}
idle_seconds=${BENCH_IDLE_SECONDS:-10}
out=$root/build/bench
jobs=$(nproc)
mkdir -p "$out"
log=$out/bench.log
: >"$log"
started_at=$(date +%s)

say() { echo "bench: $*" >&2; }

# --- what the benchmarks need beyond the build's own packages -------------------------------------
tools/deps.sh linux windows bench >>"$log" 2>&1 || { say "tools/deps.sh failed, see $log"; exit 1; }

# --- builds ---------------------------------------------------------------------------------------
toolchain=$root/cmake/mingw-w64-i686.cmake
# Configures and builds one tree; says so and returns non-zero if it fails.
build() {
  local name=$1 source=$2 binary=$3; shift 3
  local targets=() configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  say "building $name"
  [ ${#targets[@]} -gt 0 ] && targets=(--target "${targets[@]}")
  if cmake -S "$source" -B "$binary" -DCMAKE_BUILD_TYPE=Release "${configure[@]}" >>"$log" 2>&1 &&
     cmake --build "$binary" -j "$jobs" "${targets[@]}" >>"$log" 2>&1; then
    return 0
  fi
  say "  $name did not build (see $log); its figures are left out"
  return 1
}

have_linux=1 have_windows=1
build "the Linux launcher" "$root" "$out/linux" -DKESTAL_TESTS=ON -- kestal-launcher standin || have_linux=0
build "the Windows launcher" "$root" "$out/windows" --toolchain "$toolchain" -DKESTAL_TESTS=OFF -- kestal-launcher ||
  have_windows=0
build "the benchmark programs" "$root/bench" "$out/tools" || exit 1
build "the Win32 floor" "$root/bench" "$out/tools-windows" --toolchain "$toolchain" || exit 1

game=$out/game
records=$out/records
rm -rf "$game" "$records" "$out/results"
mkdir -p "$game" "$records" "$out/results" "$out/frames" "$out/size"
if [ $have_linux = 1 ]; then
  cmake --install "$out/linux" --prefix "$game" >>"$log" 2>&1
  standin=$out/linux/tests/standin/standin
  cp "$standin" "$game/kestal.exe"
  cp "$standin" "$game/kestal_non_fblend.exe"
fi
windows_exe=
if [ $have_windows = 1 ]; then
  windows_exe=$(find "$out/windows" -name kestal-launcher.exe -type f | head -n 1)
  [ -n "$windows_exe" ] || have_windows=0
fi
"$out/tools/frames" "$out/frames"
frames=$out/frames

# --- the private display and the Wine prefix -------------------------------------------------------
source tools/testenv.sh
cleanup() { testenv_stop; }
trap cleanup EXIT
trap 'exit 130' INT TERM
testenv_start --screen 1024x768x24 --wine "$out/wineprefix" --log "$log"
say "Xvfb on $DISPLAY"

wineserver -k >/dev/null 2>&1 || true
# NOTE: a persistent wineserver, started before any timing, keeps the server's and the Wine
# services' start-up out of the figures: what is timed is the program itself.
wineserver -p
# NOTE: there is no window manager here, and in its managed mode Wine waits up to a second for
# one to withdraw every window it hides: off, so that an ABOUT/CLOSE switch isn't a Wine time-out.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$log" 2>&1
fi
# NOTE: the same for Wine's desktop process (explorer.exe /desktop), which otherwise ends
# with the last Wine program and would start again inside every timed run: a program that
# holds a hidden window keeps it, as a Windows desktop is always there.
wine "$out/tools-windows/floor-win32.exe" /hold </dev/null >>"$log" 2>&1 &

# --- the variants ----------------------------------------------------------------------------------
# Each variant is a probe command line without the program, then the program.
declare -A what
what[launcher]="the launcher (SDL window surface)"
what[floor-xlib]="bare Xlib window, one picture"
what[sdl-renderer]="launcher windows via SDL default renderer"
what[wine-launcher]="kestal-launcher.exe under Wine"
what[wine-floor]="bare Win32 window under Wine, one picture"
available=()
[ $have_linux = 1 ] && available+=(launcher)
available+=(floor-xlib sdl-renderer)
[ $have_windows = 1 ] && available+=(wine-launcher)
available+=(wine-floor)
is_available() { [[ " ${available[*]} " == *" $1 "* ]]; }

# Sets `cmd` to the probe command line for the variant with the extra probe options given.
command_for() {
  local variant=$1; shift
  local main=(-f "$frames/main.ppm" -a "$frames/about.ppm")
  local floor=(-f "$frames/picture.ppm" -w 303x486 -o 8,192)
  case $variant in
    launcher) cmd=("${main[@]}" "$@" -- "$game/kestal-launcher") ;;
    floor-xlib) cmd=("${floor[@]}" "$@" -- "$out/tools/floor-xlib") ;;
    sdl-renderer) cmd=("${main[@]}" "$@" -- "$out/tools/sdl-renderer") ;;
    wine-launcher) cmd=("${main[@]}" "$@" -- /usr/bin/wine "$windows_exe") ;;
    wine-floor) cmd=("${floor[@]}" "$@" -- /usr/bin/wine "$out/tools-windows/floor-win32.exe") ;;
  esac
}

declare -A failures
# Runs the probe once on the variant and files each key=value it prints under results/.
measure() {
  local variant=$1 tag=$2; shift 2
  command_for "$variant" "$@"
  # NOTE: into a file, not a pipe: Wine's services inherit the descriptors of the first Wine
  # program, and a pipe held open by them would stall the script.
  local text=$out/probe.out status=0
  KESTAL_STANDIN_DIR=$records "$out/tools/probe" "${cmd[@]}" >"$text" 2>>"$log" </dev/null || status=$?
  while IFS='=' read -r key value; do
    [ -n "$key" ] && echo "$value" >>"$out/results/$variant.$tag$key"
  done <"$text"
  if [ $status -ne 0 ]; then
    failures[$variant]=$(( ${failures[$variant]:-0} + 1 ))
    say "  a run of $variant failed (see $log)"
  fi
}

say "warming up (one untimed run each)"
for variant in "${available[@]}"; do measure "$variant" warm.; done
KESTAL_BENCH_SAY_RENDERER=1 timeout 20 "$out/tools/sdl-renderer" 2>"$out/renderer.txt" >/dev/null </dev/null || true
for variant in launcher sdl-renderer; do
  is_available $variant || continue
  command_for $variant -l "$out/$variant.maps"
  "$out/tools/probe" "${cmd[@]}" >/dev/null 2>>"$log" || true
done

say "first frame and memory: $runs rounds of ${available[*]}"
for ((i = 1; i <= runs; i++)); do
  for variant in "${available[@]}"; do measure "$variant" ""; done
done

if [ $have_linux = 1 ]; then
  say "click to game: $runs clicks on PLAY, each followed by a direct posix_spawn"
  measure launcher click. -c "$runs" -d "$game/kestal.exe"
fi

trip_variants=()
for variant in launcher sdl-renderer wine-launcher; do is_available "$variant" && trip_variants+=("$variant"); done
say "memory over $trips ABOUT/CLOSE round trips: the launcher $trip_runs time(s), the others once"
for ((i = 1; i <= trip_runs; i++)); do
  for variant in "${trip_variants[@]}"; do
    case $variant in
      launcher) measure "$variant" trips. -n "$trips" ;;
      sdl-renderer) [ $i = 1 ] && measure "$variant" trips. -n "$trips" ;;
      wine-launcher) [ $i = 1 ] && measure "$variant" trips. -n "$trips" ;;
    esac
  done
done

say "idle for ${idle_seconds} s: the launcher $idle_runs time(s), the others once"
for ((i = 1; i <= idle_runs; i++)); do
  for variant in "${trip_variants[@]}"; do
    [ "$variant" = launcher ] || [ $i = 1 ] && measure "$variant" idle. -i "$idle_seconds"
  done
done

# --- sizes -------------------------------------------------------------------------------------------
linux_size= linux_needs= windows_size= windows_needs= windows_foreign=
if [ $have_linux = 1 ]; then
  strip -o "$out/size/kestal-launcher" "$game/kestal-launcher"
  linux_size=$(stat -c %s "$out/size/kestal-launcher")
  linux_needs=$(readelf -d "$game/kestal-launcher" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ')
  linux_all=$(ldd "$game/kestal-launcher" | grep -c '=>' || true)
fi
if [ $have_windows = 1 ]; then
  i686-w64-mingw32-strip -o "$out/size/kestal-launcher.exe" "$windows_exe"
  windows_size=$(stat -c %s "$out/size/kestal-launcher.exe")
  windows_needs=$(i686-w64-mingw32-objdump -p "$windows_exe" | sed -n 's/.*DLL Name: //p' | paste -sd ' ')
  # The DLLs every Windows has; anything else would have to ship beside the exe.
  system='^(kernel32|user32|gdi32|advapi32|shell32|shcore|ole32|oleaut32|comctl32|comdlg32|msvcrt|ucrtbase|ntdll|version|uxtheme|dwmapi|winmm|shlwapi|api-ms-win-.*)\.dll$'
  windows_foreign=$(for dll in $windows_needs; do echo "$dll"; done | tr 'A-Z' 'a-z' | grep -Ev "$system" | paste -sd ' ' || true)
fi

# --- the table ---------------------------------------------------------------------------------------
set +e  # a figure that is missing shows as n/a; it doesn't end the report
# Prints "median p25 p75 count" of the file's numbers, each multiplied by the factor.
stats() {
  [ -s "$1" ] || { echo "- - - 0"; return; }
  sort -g "$1" | awk -v f="${2:-1}" '{ v[NR] = $1 * f }
    function q(p,  i) { i = 1 + (NR - 1) * p; return v[int(i)] + (v[int(i) + (i > int(i))] - v[int(i)]) * (i - int(i)) }
    END { printf "%.6g %.6g %.6g %d\n", q(0.5), q(0.25), q(0.75), NR }'
}
med() { stats "$@" | cut -d' ' -f1; }
fmt() { [ "$1" = - ] && echo "n/a" || printf "%.${3:-1}f %s" "$1" "$2"; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || a == "" || b == "") print "n/a"; else print (a <= b ? "met" : "MISSED") }'; }
times() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.6g", a * b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
r=$out/results
row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 |"; }
spread() { read -r m a b n <<<"$(stats "$1" "$2")"; [ "$n" = 0 ] && echo "no runs" || printf "%.${3:-1}f–%.${3:-1}f, n=%d" "$a" "$b" "$n"; }

ff() { med "$r/$1.frame_ns" 1e-6; }
ff_launcher=$(ff launcher) ff_floor=$(ff floor-xlib) ff_renderer=$(ff sdl-renderer)
ff_wine=$(ff wine-launcher) ff_wfloor=$(ff wine-floor)
hwm() { med "$r/$1.hwm_kib" "$(awk 'BEGIN { print 1 / 1024 }')"; }
hwm_launcher=$(hwm launcher) hwm_renderer=$(hwm sdl-renderer)

{
echo "kestal launcher benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)"
echo "Xvfb 1024x768x24 (no GPU); SDL renderer: $(cat "$out/renderer.txt" 2>/dev/null | sed -n 's/^renderer=//p')"
echo "Wine $(wine --version 2>/dev/null); its server (wineserver -p) and desktop process started before timing; managed mode off (no window manager)"
echo "mapped shared objects after the first frame: launcher $(med "$r/launcher.mapped_so"), SDL renderer $(med "$r/sdl-renderer.mapped_so"), Xlib floor $(med "$r/floor-xlib.mapped_so")"
echo
row "figure" "variant" "median" "spread (p25–p75, runs)" "target" "verdict"
row "---" "---" "---:" "---" "---" "---"
for v in launcher floor-xlib sdl-renderer wine-launcher wine-floor; do
  target= verdict=
  case $v in
    launcher)
      t1=$(times "$ff_floor" 2.0) t2=$(times "$ff_renderer" 0.6)
      target="≤ 2.0× floor = $(fmt "$t1" ms); ≤ 0.6× renderer = $(fmt "$t2" ms)"
      v1=$(verdict "$ff_launcher" "$t1") v2=$(verdict "$ff_launcher" "$t2")
      verdict="$v1, $v2 ($(ratio "$ff_launcher" "$ff_floor")× floor, $(ratio "$ff_launcher" "$ff_renderer")× renderer)" ;;
    wine-launcher) target="(against the Win32 floor)"; verdict="$(ratio "$ff_wine" "$ff_wfloor")× Win32 floor" ;;
  esac
  row "first frame: exec → complete frame on screen" "${what[$v]}" "$(fmt "$(ff $v)" ms)" "$(spread "$r/$v.frame_ns" 1e-6)" "$target" "$verdict"
done
click=$(med "$r/launcher.click.click_ns" 1e-6) direct=$(med "$r/launcher.click.direct_ns" 1e-6)
over=$(awk -v a="$click" -v b="$direct" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.6g", a - b }')
row "click to game: XTEST click on PLAY → stand-in's start_ns" "launcher" "$(fmt "$click" ms 2)" "$(spread "$r/launcher.click.click_ns" 1e-6 2)" "≤ direct + 5 ms" \
  "$(verdict "$over" 5) (+$(fmt "$over" ms 2))"
row "game start, for comparison: posix_spawn → start_ns" "probe starts the stand-in itself" "$(fmt "$direct" ms 2)" "$(spread "$r/launcher.click.direct_ns" 1e-6 2)" "" ""
kib=$(awk 'BEGIN { print 1 / 1024 }')
for v in launcher floor-xlib sdl-renderer wine-launcher wine-floor; do
  target= verdict=
  if [ $v = launcher ]; then
    t2=$(times "$hwm_renderer" 0.25)
    target="≤ 16 MiB; ≤ 0.25× renderer = $(fmt "$t2" MiB)"
    verdict="$(verdict "$hwm_launcher" 16), $(verdict "$hwm_launcher" "$t2") ($(ratio "$hwm_launcher" "$hwm_renderer")× renderer)"
  fi
  row "peak resident (VmHWM) after the first frame" "${what[$v]}" "$(fmt "$(hwm $v)" MiB)" "$(spread "$r/$v.hwm_kib" "$kib")" "$target" "$verdict"
done
for v in "${trip_variants[@]}"; do
  g=$(med "$r/$v.trips.trips_growth_kib")
  done_runs=$(cat "$r/$v.trips.trips_growth_kib" 2>/dev/null | wc -l || true)
  cut_short=$(paste -sd, "$r/$v.trips.trips_done" 2>/dev/null || true)
  target= verdict=
  if [ $v = launcher ]; then
    target="growth < 512 KiB"
    verdict=$(awk -v g="$g" 'BEGIN { print g == "-" ? "n/a" : (g < 512 ? "met" : "MISSED") }')
    [ -n "$cut_short" ] && verdict="MISSED: ended early"
  fi
  if [ "$done_runs" -gt 0 ]; then
    figure="$(fmt "$(med "$r/$v.trips.trips_hwm_kib" "$kib")" MiB) (+$(fmt "$g" KiB 0))"
  else
    figure="no run completed"
  fi
  [ -n "$cut_short" ] && figure="$figure; $(echo "$cut_short" | tr , '\n' | wc -l) cut short after $cut_short trips ($(sort -u "$r/$v.trips.trips_failed_how" | paste -sd/); VmHWM had grown $(paste -sd, "$r/$v.trips.trips_failed_growth_kib") KiB)"
  n=$trips
  retried=$(awk '{ s += $1 } END { print s + 0 }' "$r/$v.trips.trip_retries" 2>/dev/null)
  [ -n "$retried" ] && [ "$retried" != 0 ] && figure="$figure; $retried clicks made again"
  row "peak resident after $n ABOUT/CLOSE round trips (growth during them)" "${what[$v]}" "$figure" \
    "$(spread "$r/$v.trips.trips_hwm_kib" "$kib")" "$target" "$verdict"
done
for v in "${trip_variants[@]}"; do
  idle=$(med "$r/$v.idle.idle_run_ms")
  target= verdict=
  [ $v = launcher ] && target="< 10 ms" && verdict=$(awk -v g="$idle" 'BEGIN { print g == "-" ? "n/a" : (g < 10 ? "met" : "MISSED") }')
  row "idle CPU over ${idle_seconds} s, no input (on-CPU time; utime+stime in ticks)" "${what[$v]}" \
    "$(fmt "$idle" ms 2) ($(fmt "$(med "$r/$v.idle.idle_tick_ms")" ms 0))" "$(spread "$r/$v.idle.idle_run_ms" 1 2)" "$target" "$verdict"
done
if [ $have_windows = 1 ]; then
  mib=$(awk -v s="$windows_size" 'BEGIN { printf "%.6g", s / 1048576 }')
  row "size, stripped, all art inside" "kestal-launcher.exe" "$(fmt "$mib" MiB 2) ($windows_size B)" "" "≤ 1 MiB" "$(verdict "$mib" 1)"
  row "DLLs it imports (objdump -p)" "kestal-launcher.exe" "$windows_needs" "" "system DLLs only" \
    "$([ -z "$windows_foreign" ] && echo met || echo "MISSED: $windows_foreign")"
fi
if [ $have_linux = 1 ]; then
  row "size, stripped" "kestal-launcher (Linux)" "$(fmt "$(awk -v s="$linux_size" 'BEGIN { print s / 1048576 }')" MiB 2) ($linux_size B)" "" "" ""
  row "libraries it needs (readelf NEEDED; ldd resolves $linux_all in all)" "kestal-launcher (Linux)" "$linux_needs" "" "" ""
fi
for v in "${available[@]}"; do
  [ -n "${failures[$v]:-}" ] && echo && echo "$v: ${failures[$v]} failed runs (see $log)"
done
echo
echo "bench.sh took $(( $(date +%s) - started_at )) s; BENCH_RUNS=$runs BENCH_TRIP_RUNS=$trip_runs BENCH_TRIPS=$trips BENCH_IDLE_RUNS=$idle_runs BENCH_IDLE_SECONDS=$idle_seconds"
} | tee "$out/table.md"
