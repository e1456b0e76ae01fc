#!/usr/bin/env bash
# The test environment, in one place: a private X server (Xvfb on a display number it picks
# itself, through -displayfd), optionally a window manager (openbox), and a private Wine prefix
# with the project's Wine settings. Three ways to use it:
#
#   tools/testenv.sh [options] -- command [args]   runs the command in it; its exit status
#   tools/testenv.sh [options] --hold              prints the environment it makes (NAME=value, or
#                                                  NAME alone for one it unset), then "ready";
#                                                  stops when its stdin ends
#   source tools/testenv.sh; testenv_start [options] ... testenv_stop
#                                                  exports the variables into the calling shell;
#                                                  call testenv_stop from the caller's EXIT trap
# Options:
#   --screen WxH[xD]   the virtual display's size (depth 24 unless given); without it, no X server
#   --wm               a window manager on it (openbox)
#   --builtin-fonts    the X server with its built-in fonts alone (fixed and cursor), no font path
#   --wine PREFIX      the Wine settings with that prefix, made with `wineboot -i` if it isn't there
#   --winver VERSION   the Windows version Wine reports there (winecfg's names: win7, win10...);
#                      default $KESTAL_WINE_VERSION, else win10
#   --log FILE         where the servers' output goes (default /dev/null)
# The X server comes with the tests' own cursor theme (tests/cursors, drawn by
# tools/testcursors.py; XCURSOR_PATH and XCURSOR_THEME), so that a cursor's name does not hang
# on the themes the machine has, and with a private XDG_RUNTIME_DIR, as a desktop session has.
# Everything started here is stopped when the command ends, when the wrapper is ended by a
# signal, or, with --hold, when its stdin closes.

testenv_xvfb="" testenv_wm="" testenv_prefix="" testenv_fifo_dir="" testenv_runtime=""
testenv_cursors=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/cursors" && pwd)

# The project's Wine settings, with the prefix given, and WINESERVER, Wine's own name for its
# server program, where it is.
testenv_wine_settings() {
  # NOTE: an exe in a non-ASCII folder does not even start under Wine without a UTF-8 locale.
  export WINEPREFIX="$1" WINEARCH=win32 WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # NOTE: Debian 13 puts wineserver on PATH by an alternative, sid's wine not at all: there only
  # the 32-bit loader's package has it, in its library folder.
  local server
  for server in "${WINESERVER:-}" "$(command -v wineserver)" "$(command -v wineserver-stable)" \
    /usr/lib/wine/wineserver /usr/lib/i386-linux-gnu/wine/wineserver /usr/lib/x86_64-linux-gnu/wine/wineserver; do
    if [ -n "$server" ] && [ -x "$server" ]; then
      export WINESERVER=$server
      return 0
    fi
  done
  echo "testenv: NOTE: no wineserver found; Wine's server of the prefix is not stopped" >&2
}

# Starts an Xvfb of the size given and exports its DISPLAY.
testenv_start_xvfb() {
  local screen=$1 log=$2 fonts=$3 number=""
  local options=()
  [[ $screen =~ ^[0-9]+x[0-9]+$ ]] && screen="${screen}x24"
  [ "$fonts" = 1 ] && options+=(-fp built-ins)
  testenv_fifo_dir=$(mktemp -d)
  mkfifo "$testenv_fifo_dir/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "${options[@]}" 3>"$testenv_fifo_dir/display" \
    >>"$log" 2>&1 &
  testenv_xvfb=$!
  read -r -t 20 number <"$testenv_fifo_dir/display" || true
  rm -rf "$testenv_fifo_dir"
  testenv_fifo_dir=""
  if [ -z "$number" ]; then
    echo "testenv: Xvfb did not start${log:+ (see $log)}" >&2
    return 1
  fi
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY XAUTHORITY
  export XCURSOR_PATH="$testenv_cursors" XCURSOR_THEME=kestal-test
  unset XCURSOR_SIZE
  # A desktop session's own folder for its programs' sockets (SDL 3 complains without one).
  testenv_runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR=$testenv_runtime
}

# Starts openbox and waits until it has taken the screen (_NET_SUPPORTING_WM_CHECK on the root).
testenv_start_wm() {
  openbox --sm-disable >>"$1" 2>&1 &
  testenv_wm=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "testenv: openbox did not start" >&2
  return 1
}

# Sets up what the options ask for; see the top of this file.
testenv_start() {
  local screen="" wm=0 fonts=0 prefix="" log=/dev/null winver=${KESTAL_WINE_VERSION:-win10}
  while [ $# -gt 0 ]; do
    case "$1" in
      --screen) screen=$2; shift 2 ;;
      --wm) wm=1; shift ;;
      --builtin-fonts) fonts=1; shift ;;
      --wine) prefix=$2; shift 2 ;;
      --winver) winver=$2; shift 2 ;;
      --log) log=$2; shift 2 ;;
      *) echo "testenv: unknown option $1" >&2; return 2 ;;
    esac
  done
  if [ -n "$screen" ]; then
    testenv_start_xvfb "$screen" "$log" "$fonts" || return 1
    if [ "$wm" = 1 ]; then testenv_start_wm "$log" || return 1; fi
  fi
  if [ -n "$prefix" ]; then
    testenv_wine_settings "$prefix"
    testenv_prefix=$prefix
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$(dirname "$WINEPREFIX")"
      wineboot -i >>"$log" 2>&1 || { echo "testenv: wineboot -i failed${log:+ (see $log)}" >&2; return 1; }
    fi
    # Set at every start: the prefix is kept from run to run.
    wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$winver" /f >>"$log" 2>&1 ||
      { echo "testenv: cannot set Wine's Windows version to $winver${log:+ (see $log)}" >&2; return 1; }
  fi
}

# Stops what testenv_start started: Wine's server of this prefix, the window manager, Xvfb.
testenv_stop() {
  if [ -n "$testenv_prefix" ]; then
    WINEPREFIX=$testenv_prefix "${WINESERVER:-wineserver}" -k >/dev/null 2>&1 || true
    WINEPREFIX=$testenv_prefix "${WINESERVER:-wineserver}" -w >/dev/null 2>&1 || true
    testenv_prefix=""
  fi
  local pid
  for pid in $testenv_wm $testenv_xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  testenv_wm="" testenv_xvfb=""
  [ -z "$testenv_fifo_dir" ] || rm -rf "$testenv_fifo_dir"
  [ -z "$testenv_runtime" ] || rm -rf "$testenv_runtime"
  testenv_runtime=""
  return 0
}

# Run as a program: parses the options up to `--` or --hold, sets up, runs or holds, stops.
testenv_main() {
  local options=() hold=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --) shift; break ;;
      --hold) hold=1; shift; break ;;
      --screen | --wine | --winver | --log) options+=("$1" "$2"); shift 2 ;;
      *) options+=("$1"); shift ;;
    esac
  done
  if [ "$hold" = 0 ] && [ $# -eq 0 ]; then
    echo "usage: $0 [--screen WxH[xD]] [--wm] [--builtin-fonts] [--wine PREFIX] [--winver VERSION] [--log FILE] (-- command [args] | --hold)" >&2
    exit 2
  fi
  trap testenv_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  testenv_start "${options[@]}" || exit 1
  if [ "$hold" = 1 ]; then
    local name
    for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY XCURSOR_PATH XCURSOR_THEME XCURSOR_SIZE XDG_RUNTIME_DIR WINEPREFIX WINEARCH WINEDEBUG \
      WINEDLLOVERRIDES LANG LC_ALL; do
      if [ -n "${!name+set}" ]; then printf '%s=%s\n' "$name" "${!name}"; else printf '%s\n' "$name"; fi
    done
    echo ready
    while read -r _; do :; done
    exit 0
  fi
  "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  testenv_main "$@"
fi
