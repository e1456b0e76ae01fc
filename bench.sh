#!/usr/bin/env bash
# Measures the launcher and its baselines; bench/report.py then prints the figures against their targets.
#
#   ./bench.sh
#
# Builds the Linux and Windows launchers and the programs in bench/ under build/bench/, starts a
# private Xvfb (1024x768x24; a second one of 1920x1200 for the scaled frames) and a throwaway
# Wine prefix, and measures every figure from outside with bench/probe.c; the slow-link figures
# through bench/slowlink.c, a private display that forwards to the Xvfb with each direction
# delayed. Every run's figures go into build/bench/results/, one file per figure and variant;
# bench/report.py build/bench prints them again at any time, and docs/performance.md explains the
# table. No display of your own is needed.
#
#   BENCH_RUNS=N          runs per timed figure (first frame at each scale, toggle, click to
#                         game), default 20
#   BENCH_TOGGLES=N       toggle clicks in each toggle run, default 5
#   BENCH_TRIP_RUNS=N     runs of the launcher's ABOUT/CLOSE figures (memory, CPU), default 1
#   BENCH_LONG_TRIPS=N    round trips in each of those runs, default 1000
#   BENCH_TRIPS=N         round trips in the one run of each other variant, default 100
#   BENCH_IDLE_RUNS=N     runs of the launcher's idle figure, default 3 (the others: one each)
#   BENCH_IDLE_SECONDS=S  how long each idle run sits, default 10
#   BENCH_LINK_DELAYS="D..."  the slow link's delays each way, in ms, default "0 10 25"
#   BENCH_LINK_RUNS=N     first-frame runs of each variant at each delay, default 10
#   BENCH_LINK_TRIPS=N    ABOUT/CLOSE round trips through the link at each delay, default 5
#   BENCH_CALLGRIND_DELAY=MS  the link's delay each way for the instruction counts, default 250
#   BENCH_PARTS="..."     which parts to measure, default "local link instructions": local, the
#                         figures on the display itself (and the Windows build's); link, those
#                         through the slow link; instructions, the counts to the first frame
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
runs=${BENCH_RUNS:-20}
toggles=${BENCH_TOGGLES:-5}
trip_runs=${BENCH_TRIP_RUNS:-1}
long_trips=${BENCH_LONG_TRIPS:-1000}
trips=${BENCH_TRIPS:-100}
idle_runs=${BENCH_IDLE_RUNS:-3}
idle_seconds=${BENCH_IDLE_SECONDS:-10}
link_delays=${BENCH_LINK_DELAYS:-0 10 25}
link_runs=${BENCH_LINK_RUNS:-10}
link_trips=${BENCH_LINK_TRIPS:-5}
callgrind_delay=${BENCH_CALLGRIND_DELAY:-250}
parts=${BENCH_PARTS:-local link instructions}
out=$root/build/bench
# NOTE: the machine is shared; the builds leave cores to the others.
jobs=6
mkdir -p "$out"
log=$out/bench.log
: >"$log"
started_at=$(date +%s)

say() { echo "bench: $*" >&2; }
wants() { [[ " $parts " == *" $1 "* ]]; }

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

have_linux=1 have_sdl=0 have_windows=0
build "the Linux launcher" "$root" "$out/linux" -DKESTAL_TESTS=ON -- kestal-launcher standin || have_linux=0
if wants local; then
  have_sdl=1 have_windows=1
  build "the Linux launcher on SDL2" "$root" "$out/linux-sdl" -DKESTAL_PLATFORM=sdl -DKESTAL_TESTS=OFF -- kestal-launcher ||
    have_sdl=0
  build "the Windows launcher" "$root" "$out/windows" --toolchain "$toolchain" -DKESTAL_TESTS=OFF -- kestal-launcher ||
    have_windows=0
fi
build "the benchmark programs" "$root/bench" "$out/tools" || exit 1
if wants local; then build "the Win32 floor" "$root/bench" "$out/tools-windows" --toolchain "$toolchain" || exit 1; fi

game=$out/game
records=$out/records
rm -rf "$game" "$records" "$out/results" "$out/frames"
mkdir -p "$game" "$records" "$out/results" "$out/frames" "$out/size"
if [ $have_linux = 1 ]; then
  cmake --install "$out/linux" --prefix "$game" >>"$log" 2>&1
  standin=$out/linux/tests/standin/standin
  cp "$standin" "$game/kestal.exe"
  cp "$standin" "$game/kestal_non_fblend.exe"
fi
game_sdl=$out/game-sdl
rm -rf "$game_sdl"
if [ $have_linux = 1 ] && [ $have_sdl = 1 ]; then
  cmake --install "$out/linux-sdl" --prefix "$game_sdl" >>"$log" 2>&1
  cp "$game/kestal.exe" "$game/kestal_non_fblend.exe" "$game_sdl/"
else
  have_sdl=0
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
link_pid=""
# Stops the slow link, if one runs.
stop_link() {
  [ -n "$link_pid" ] || return 0
  kill "$link_pid" 2>/dev/null || true
  wait "$link_pid" 2>/dev/null || true
  link_pid=""
}
cleanup() { stop_link; testenv_stop; }
trap cleanup EXIT
trap 'exit 130' INT TERM
if wants local; then
  testenv_start --screen 1024x768x24 --wine "$out/wineprefix" --log "$log"
else
  testenv_start --screen 1024x768x24 --log "$log"
fi
say "Xvfb on $DISPLAY"

if wants local; then
  "${WINESERVER:-wineserver}" -k >/dev/null 2>&1 || true
  # NOTE: a persistent wineserver, started before any timing, keeps the server's and the Wine
  # services' start-up out of the figures: what is timed is the program itself.
  "${WINESERVER:-wineserver}" -p
  # NOTE: there is no window manager here, and in its managed mode Wine waits up to a second for
  # one to withdraw every window it hides: off, so that an ABOUT/CLOSE switch isn't a Wine time-out.
  if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$log" 2>&1
  fi
  # NOTE: the same for Wine's desktop process (explorer.exe /desktop), which otherwise ends
  # with the last Wine program and would start again inside every timed run: a program that
  # holds a hidden window keeps it, as a Windows desktop is always there.
  wine "$out/tools-windows/floor-win32.exe" /hold </dev/null >>"$log" 2>&1 &
fi

# Starts bench/slowlink.c as a private display in front of this Xvfb, each direction delayed by
# the ms given; sets link_display to its DISPLAY and link_control to its control socket.
start_link() {
  local delay=$1
  link_control=$out/link.control
  rm -f "$out/link.display"
  "$out/tools/slowlink" -u "$DISPLAY" -d "$delay" -c "$link_control" -l "$out/link$delay.log" \
    >"$out/link.display" 2>>"$log" &
  link_pid=$!
  for _ in $(seq 100); do
    [ -s "$out/link.display" ] && break
    sleep 0.02
  done
  link_display=$(cat "$out/link.display")
  [ -n "$link_display" ] || { say "the slow link did not start (see $log)"; return 1; }
}

# --- the variants ----------------------------------------------------------------------------------
# Each variant is a probe command line without the program, then the program.
available=()
[ $have_linux = 1 ] && available+=(launcher)
[ $have_sdl = 1 ] && available+=(launcher-sdl)
available+=(floor-xlib floor-xcb)
wants local && available+=(sdl-renderer)
[ $have_windows = 1 ] && available+=(wine-launcher)
wants local && available+=(wine-floor)
is_available() { [[ " ${available[*]} " == *" $1 "* ]]; }

# Sets `cmd` to the probe command line for the variant with the extra probe options given. The
# main window's frame is main$scale (scale: "", @144 or @192, the Xft.dpi the probe sets); the
# floor also gets the frame after a toggle click when toggle_floor is 1.
scale="" toggle_floor=0
command_for() {
  local variant=$1; shift
  local main=(-f "$frames/main$scale.ppm" -a "$frames/about.ppm")
  local floor=("$frames/main$scale.frame")
  [ $toggle_floor = 1 ] && floor+=("$frames/main-off.frame")
  case $variant in
    launcher) cmd=("${main[@]}" "$@" -- "$game/kestal-launcher") ;;
    launcher-sdl) cmd=("${main[@]}" "$@" -- "$game_sdl/kestal-launcher") ;;
    launcher-alone) cmd=("${main[@]}" "$@" -- "$out/alone/kestal-launcher") ;;
    floor-xlib) cmd=("${main[@]}" "$@" -- "$out/tools/floor-xlib" "${floor[@]}") ;;
    floor-xcb) cmd=("${main[@]}" "$@" -- "$out/tools/floor-xcb" "$frames/main$scale.frame") ;;
    sdl-renderer) cmd=("${main[@]}" "$@" -- "$out/tools/sdl-renderer") ;;
    wine-launcher) cmd=("${main[@]}" "$@" -- /usr/bin/wine "$windows_exe") ;;
    wine-floor) cmd=(-f "$frames/picture.ppm" -w 303x486 -o 8,192 "$@" -- /usr/bin/wine
                     "$out/tools-windows/floor-win32.exe") ;;
  esac
}

# Runs the probe once on the variant and files each key=value it prints under results/; a failed
# run's exit status goes into results/<variant>.failed_runs.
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
    echo "$status" >>"$out/results/$variant.failed_runs"
    say "  a run of $variant failed (see $log)"
  fi
}
# --- the figures on the display itself ----------------------------------------------------------------
measure_local() {
  say "warming up (one untimed run each)"
  for variant in "${available[@]}"; do measure "$variant" warm.; done
  KESTAL_BENCH_SAY_RENDERER=1 timeout 20 "$out/tools/sdl-renderer" 2>"$out/renderer.txt" >/dev/null </dev/null || true
  for variant in launcher launcher-sdl floor-xcb sdl-renderer; do
    is_available $variant || continue
    command_for $variant -l "$out/$variant.maps"
    "$out/tools/probe" "${cmd[@]}" >/dev/null 2>>"$log" || true
  done
  # The XCB floor's shared objects, and those libxcb-cursor would add to them (itself and what it
  # needs that the floor doesn't map): the launcher's target.
  if [ -s "$out/floor-xcb.maps" ]; then
    sed 's|.*/||' "$out/floor-xcb.maps" >"$out/results/floor-xcb.objects"
    local cursor
    cursor=$(g++ -print-file-name=libxcb-cursor.so.0)
    if [ -f "$cursor" ]; then
      { realpath "$cursor"; ldd "$cursor" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p' | xargs -r realpath; } | sort -u |
        { grep -vxF -f "$out/floor-xcb.maps" || true; } | sed 's|.*/||' >"$out/results/xcb-cursor.added"
      wc -l <"$out/results/xcb-cursor.added" >"$out/results/xcb-cursor.added_count"
    else
      say "  no libxcb-cursor.so.0: the shared objects' target against the XCB floor is left out"
    fi
  fi

  say "first frame and memory: $runs rounds of ${available[*]}"
  for ((i = 1; i <= runs; i++)); do
    for variant in "${available[@]}"; do measure "$variant" ""; done
  done

  if [ $have_linux = 1 ]; then
    say "toggle: $runs rounds of launcher floor-xlib, $toggles clicks each"
    for ((i = 1; i <= runs; i++)); do
      measure launcher toggle. -g "$frames/main-off.ppm" -T "$toggles"
      toggle_floor=1 measure floor-xlib toggle. -g "$frames/main-off.ppm" -T "$toggles"
    done
  fi

  if [ $have_linux = 1 ]; then
    # NOTE: on a screen where the window fits at twice its size (606x972); the launcher would take
    # a smaller scale on 1024x768. The probe sets Xft.dpi on this display's root for each run.
    (
      testenv_prefix=""  # the Wine prefix belongs to the first display's session
      testenv_start --screen 1920x1200x24 --log "$log"
      trap testenv_stop EXIT
      for dpi in 144 192; do
        say "first frame at Xft.dpi $dpi on $DISPLAY (1920x1200): $runs rounds of launcher floor-xlib"
        scale=@$dpi measure launcher warm.dpi$dpi. -x $dpi
        for ((i = 1; i <= runs; i++)); do
          for variant in launcher floor-xlib; do scale=@$dpi measure $variant dpi$dpi. -x $dpi; done
        done
      done
    ) || say "  the scaled first frames were not measured (see $log)"
  fi

  if [ $have_linux = 1 ]; then
    say "click to game: $runs clicks on PLAY, each followed by a direct posix_spawn"
    measure launcher click. -c "$runs" -d "$game/kestal.exe"
  fi

  trip_variants=()
  for variant in launcher launcher-sdl sdl-renderer wine-launcher; do is_available "$variant" && trip_variants+=("$variant"); done
  say "ABOUT/CLOSE round trips: the launcher $trip_runs time(s) $long_trips, the others once $trips"
  for ((i = 1; i <= trip_runs; i++)); do
    for variant in "${trip_variants[@]}"; do
      case $variant in
        # NOTE: the X11 build drops no click that comes soon after its window appeared; a shorter
        # pause keeps the thousand round trips to about a minute.
        launcher) measure "$variant" trips. -n "$long_trips" -s 10 ;;
        launcher-sdl | sdl-renderer) [ $i = 1 ] && measure "$variant" trips. -n "$trips" ;;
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

  if [ $have_linux = 1 ]; then
    say "idle for ${idle_seconds} s while a game it started runs: the launcher $idle_runs time(s)"
    for ((i = 1; i <= idle_runs; i++)); do
      KESTAL_STANDIN_STAY=1 measure launcher gameidle. -I "$idle_seconds"
      touch "$records/stop"  # the stand-in that stayed ends within 50 ms
      sleep 0.2
      rm -f "$records/stop"
    done
  fi

  # --- sizes -------------------------------------------------------------------------------------------
  r=$out/results
  if [ $have_linux = 1 ]; then
    # cmake --install strips a release; the build's own executable keeps its symbol table.
    stat -c %s "$game/kestal-launcher" >"$r/linux-exe.size_bytes"
    find "$out/linux/platform" -name kestal-launcher -type f -exec stat -c %s {} + | head -n 1 >"$r/linux-exe.built_bytes"
    readelf -d "$game/kestal-launcher" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$r/linux-exe.needed"
    ldd "$game/kestal-launcher" | grep -c '=>' >"$r/linux-exe.ldd_resolved" || true
  fi
  if [ $have_windows = 1 ]; then
    i686-w64-mingw32-strip -o "$out/size/kestal-launcher.exe" "$windows_exe"
    stat -c %s "$out/size/kestal-launcher.exe" >"$r/windows-exe.size_bytes"
    i686-w64-mingw32-objdump -p "$windows_exe" | sed -n 's/.*DLL Name: //p' >"$r/windows-exe.dlls"
  fi
}

# --- the figures through the slow link ---------------------------------------------------------------
measure_link() {
  if [ $have_linux = 0 ]; then
    say "the slow-link figures need the Linux launcher: left out"
    return 0
  fi
  # The launcher beside no game: its PLAY brings up the message box.
  rm -rf "$out/alone"
  mkdir -p "$out/alone"
  cp "$game/kestal-launcher" "$out/alone/"
  local delay variant i
  for delay in $link_delays; do
    start_link "$delay" || return 0
    local link=(-X "$link_display" -P "$link_control")
    say "through a link of $delay ms each way ($link_display): $link_runs rounds of launcher floor-xcb floor-xlib"
    for variant in launcher floor-xcb floor-xlib; do measure "$variant" "link$delay.warm." "${link[@]}"; done
    for ((i = 1; i <= link_runs; i++)); do
      for variant in launcher floor-xcb floor-xlib; do measure "$variant" "link$delay." "${link[@]}"; done
    done
    say "  then one click on PLAY, $link_trips ABOUT/CLOSE round trips, and the message box"
    measure launcher "link$delay.trips." -c 1 -n "$link_trips" -s 10 "${link[@]}"
    measure launcher-alone "link$delay." -b "${link[@]}"
    stop_link
  done
}

# --- the instructions to the first frame ---------------------------------------------------------------
# NOTE: each program runs under callgrind through a link so slow that, once its frame is on the
# server, nothing the server said after the frame has reached it: it has blocked with no more to
# do, and the probe's SIGUSR1, which none of them handles, ends it there (callgrind then writes
# its counts). The launcher is the build's own executable, the installed one before strip, for
# its functions' names: the same code.
measure_instructions() {
  local valgrind
  valgrind=$(command -v valgrind) || { say "no valgrind: the instruction counts are left out"; return 0; }
  start_link "$callgrind_delay" || return 0
  mkdir -p "$out/callgrind"
  local built="" variant program counts
  [ $have_linux = 1 ] && built=$(find "$out/linux/platform" -name kestal-launcher -type f | head -n 1)
  say "instructions to the first frame (callgrind, through a link of $callgrind_delay ms): launcher floor-xcb floor-xlib"
  for variant in launcher floor-xcb floor-xlib; do
    case $variant in
      launcher) [ -n "$built" ] || continue; program=("$built") ;;
      floor-xcb | floor-xlib) program=("$out/tools/$variant" "$frames/main.frame") ;;
    esac
    counts=$out/callgrind/$variant.out
    rm -f "$counts"
    # NOTE: in an environment of DISPLAY alone: the loader and the C library read the environment
    # at start, and the counts would move with the shell's variables.
    if "$out/tools/probe" -t 300 -f "$frames/main.ppm" -Z -X "$link_display" -P "$link_control" -- /usr/bin/env -i \
         DISPLAY="$link_display" "$valgrind" --tool=callgrind --callgrind-out-file="$counts" "${program[@]}" \
         >"$out/probe.out" 2>>"$log" </dev/null &&
       [ -s "$counts" ]; then
      python3 bench/instructions.py "$counts" "$out/callgrind/$variant.top" >"$out/probe.out"
      while IFS='=' read -r key value; do
        [ -n "$key" ] && echo "$value" >>"$out/results/$variant.callgrind.$key"
      done <"$out/probe.out"
    else
      echo 1 >>"$out/results/$variant.failed_runs"
      say "  the count of $variant failed (see $log)"
    fi
  done
  stop_link
}

wants local && measure_local
wants link && measure_link
wants instructions && measure_instructions

# --- how the run was made, then the report -----------------------------------------------------------
r=$out/results
cat >"$r/run.txt" <<EOF
date=$(date -u '+%Y-%m-%d %H:%M UTC')
cores=$(nproc)
kernel=$(uname -r)
wine=$(wine --version 2>/dev/null)
runs=$runs
toggles=$toggles
trip_runs=$trip_runs
long_trips=$long_trips
trips=$trips
idle_runs=$idle_runs
idle_seconds=$idle_seconds
link_delays=$link_delays
link_runs=$link_runs
link_trips=$link_trips
callgrind_delay=$callgrind_delay
parts=$parts
seconds=$(( $(date +%s) - started_at ))
EOF
python3 bench/report.py "$out" | tee "$out/table.md"
