#!/usr/bin/env bash
# End-to-end scenarios of the installed Windows launcher under Wine: it is clicked with
# xdotool on the X display in $DISPLAY, and its pixels are read back from screenshots and
# compared with the art files. run.sh sets up Wine and the display and calls one scenario
# per run:
#   e2e.sh <build-dir> <source-dir> <scenario>
#   e2e.sh --list
#
# NOTE: with no window manager, Wine waits up to 2 s for one whenever it unmaps a window,
# so every change of windows is polled for, never slept for.
set -euo pipefail

# What only the Windows run time has: the window in front with its icon, About coming up active
# after the main window is destroyed, and DPI scaling. tests/e2e clicks through the rest.
scenarios=(main_window about_and_close dpi_200 dpi_150)
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${scenarios[@]}"
  exit 0
fi
build=$1
source_dir=$2
scenario=$3
art="$source_dir/art"
work="$build/win32-tests/e2e-$scenario"
rm -rf "$work"
app="$work/Spiele ü & Co"  # where the launcher is installed, beside the two stand-in games
records="$work/records"
mkdir -p "$app" "$records"
cmake --install "$build" --prefix "$app" >"$work/install.log"
for game in kestal.exe kestal_non_fblend.exe; do cp "$build/tests/standin/standin.exe" "$app/$game"; done
win_app=$(winepath -w "$app")

fail() {
  echo "e2e $scenario: $*" >&2
  exit 1
}

# Runs the command every 0.1 s until it succeeds; false after 20 s.
poll() {
  for _ in $(seq 200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The X id of the visible window with exactly this title.
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }

# "x y width height" of the window.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                           /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# The window whose client area the next coordinates are relative to.
use() {
  poll shown "$1" || fail "no window \"$1\""
  read -r wx wy ww wh < <(geometry "$(window "$1")")
}

# Clicks at a point of the current window.
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }

# True if the current window shows the picture file at (x, y), pixel for pixel (or within
# the fuzz, for a JPEG that another decoder reads), optionally scaled by nearest neighbour.
shows() {
  local x=$1 y=$2 picture=$3 fuzz=${4:-0%} scale=${5:-100%} size
  convert "$picture" -sample "$scale" "$work/expected.png"
  size=$(identify -format '%wx%h' "$work/expected.png")
  import -window root -crop "$size+$((wx + x))+$((wy + y))" +repage "$work/actual.png"
  [ "$(compare -metric AE -fuzz "$fuzz" "$work/actual.png" "$work/expected.png" null: 2>&1)" = 0 ]
}

# Starts the installed launcher with extra environment; its output goes to files.
start() {
  (
    cd "$work"
    status=0
    env KESTAL_STANDIN_DIR="$(winepath -w "$records")" "$@" wine "$app/kestal-launcher.exe" \
      >"$work/launcher.out" 2>"$work/launcher.err" || status=$?
    echo "$status" >"$work/launcher.status"
  ) &
  use Form1
}

ended() { [ -f "$work/launcher.status" ]; }

# Waits for the launcher to end and checks its exit status.
ends_with() {
  poll ended || fail "the launcher did not end"
  [ "$(cat "$work/launcher.status")" = "$1" ] || fail "exit status $(cat "$work/launcher.status"), not $1"
}

# Clicks PLAY and checks the one game it starts: its command line, arguments and folder.
play_starts() {
  local game=$1 record
  rm -f "$records"/*.txt
  click 230 410
  poll compgen -G "$records/*.txt" || fail "PLAY started nothing"
  record=$(compgen -G "$records/*.txt" | head -1)
  grep -qxF "cmdline=\"$win_app\\$game\" -base brenik" "$record" || fail "PLAY started $(grep cmdline "$record")"
  [ "$(grep '^arg=' "$record" | tr '\n' ' ')" = "arg=-base arg=brenik " ] || fail "arguments: $(grep '^arg=' "$record")"
  grep -qxF "cwd=$win_app" "$record" || fail "the game's folder: $(grep cwd= "$record")"
}

# What Windows itself says is in the foreground.
foreground() {
  local out="$work/probe.txt"
  wine "$build/tests/win32/window_probe.exe" "$(winepath -w "$out")" >/dev/null 2>&1
  sed -n 's/^foreground=//p' "$out"
}

# The pointer's cursor as X names it, through tests/e2e/xhelper.c when run.sh could build it
# (Wine names IDC_CROSS "cross" and IDC_ARROW "left_ptr").
cursor_at() {
  xdotool mousemove $((wx + $1)) $((wy + $2))
  sleep 0.1
  xdotool mousemove $((wx + $1 + 1)) $((wy + $2))  # Wine sets it on motion inside the window
  "$KESTAL_XHELPER" cursor | cut -f1
}
cursor_is() { [ "$(cursor_at "$1" "$2")" = "$3" ]; }

foreground_is() { [ "$(foreground)" = "$1" ]; }

toggle_on() { shows 8 392 "$art/fblend_on.bmp"; }
toggle_off() { shows 8 392 "$art/fblend_off.bmp"; }

main_window() {
  local watcher=""
  if [ -x "${KESTAL_XHELPER:-}" ]; then  # the X server's own account of the window's moves
    "$KESTAL_XHELPER" watch >"$work/x-events" &
    watcher=$!
    poll grep -qx ready "$work/x-events" || fail "xhelper watch did not start"
  fi
  start
  if [ -n "$watcher" ]; then
    kill "$watcher"
    # where the window was when it was first mapped: already centred, never at the default place
    local before
    before=$(awk '$1 == "map" && $3 == "Form1" {print last[$2]; exit}
                  $1 == "create" || $1 == "configure" {last[$2] = $3 " " $4 " " $5 " " $6}' "$work/x-events")
    [[ $before =~ ^36[01]\ 141\ 303\ 486$ ]] || fail "Form1 was first shown at $before (x y w h)"
  fi
  [ "$ww $wh" = "303 486" ] || fail "size ${ww}x$wh"
  [[ $wx =~ ^36[01]$ && $wy = 141 ]] || fail "not centred on 1024x768: at $wx,$wy"
  local id props
  id=$(window Form1)
  props=$(xprop -id "$id")
  grep -q '_NET_WM_STATE(ATOM) = .*_NET_WM_STATE_SKIP_TASKBAR' <<<"$props" || fail "it would get a taskbar button"
  grep -q '^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x[0-9a-f]*, 0x[0-9a-f]*, 0x0,' <<<"$props" || fail "it has decorations"
  grep -q '^_NET_WM_ICON(CARDINAL) = ' <<<"$props" || fail "no icon"
  poll foreground_is Form1 || fail "Form1 is not in the foreground: $(foreground)"
  # the pictures at natural size, exactly; the stretched banners are left to the unit tests
  poll toggle_on || fail "FBLEND ON is not shown"
  shows 168 392 "$art/play.bmp" || fail "PLAY is not shown"
  shows 8 440 "$art/about.bmp" || fail "ABOUT is not shown"
  shows 168 440 "$art/exit.bmp" || fail "EXIT is not shown"
  shows 8 192 "$art/screenshot.bmp" || fail "the screenshot is not shown"
  if [ -x "${KESTAL_XHELPER:-}" ]; then
    local x y
    while read -r x y; do
      poll cursor_is "$x" "$y" cross || fail "no crosshair over the button at $x,$y: $(cursor_at "$x" "$y")"
    done <<<$'80 410\n230 410\n70 458\n230 458'
    while read -r x y; do  # the screenshot, a banner, the background
      poll cursor_is "$x" "$y" left_ptr || fail "no arrow at $x,$y: $(cursor_at "$x" "$y")"
    done <<<$'150 300\n150 100\n2 2'
  else
    echo "the cursors are not checked: no xhelper"
  fi
  click 150 100  # a banner: nothing happens
  click 230 458  # EXIT
  ends_with 0
}

about_and_close() {
  start
  click 80 410
  poll toggle_off || fail "FBLEND OFF is not shown"
  click 70 458  # ABOUT
  use About
  gone Form1 || fail "the main window is still shown"
  [ "$wx $wy $ww $wh" = "376 205 272 359" ] || fail "About is at $wx,$wy, ${ww}x$wh"
  [[ $(xprop -id "$(window About)") == *_NET_WM_STATE_SKIP_TASKBAR* ]] || fail "About would get a taskbar button"
  poll foreground_is About || fail "About is not in the foreground: $(foreground)"
  poll shows 56 312 "$art/close.bmp" || fail "CLOSE is not shown"
  shows 0 0 "$art/credit.jpg[272x302+0+0]" 6% || fail "the credit picture is not shown"
  click 130 150  # the credit picture: nothing happens
  click 130 330  # CLOSE
  use Form1
  gone About || fail "About is still shown"
  poll foreground_is Form1 || fail "Form1 is not in the foreground: $(foreground)"
  poll toggle_on || fail "the main window is back without FBLEND ON"
  play_starts kestal.exe
  click 230 458
  ends_with 0
}

# Wine takes the display's DPI from the registry; it is put back for the next scenario.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

# At 200 % the main window (606 x 972) would be higher than the 768 screen: it is drawn at the
# largest step that fits, 150 %, pictures by nearest neighbour, and clicks follow.
dpi_200() {
  set_dpi 192
  trap 'wineserver -k; set_dpi 96' EXIT
  start
  [ "$wx $wy $ww $wh" = "285 20 455 729" ] || fail "at 200 % on a 768 screen it is at $wx,$wy, ${ww}x$wh"
  click 120 615  # FBLEND ON, at 12..235 x 588..643
  click 345 615  # PLAY, at 252..438 x 588..643
  poll compgen -G "$records/*.txt" || fail "PLAY at 150 % started nothing"
  grep -q 'kestal_non_fblend\.exe' "$(compgen -G "$records/*.txt" | head -1)" || fail "the toggle does not answer at 150 %"
  xdotool mousemove $((wx + 300)) $((wy + 400)) key alt+F4
  ends_with 0
}

# At 150 % sizes and places round half pixels to the nearest: 454.5 x 729 is 455 x 729,
# centred at 284.5, 19.5 on the screen: 285, 20.
dpi_150() {
  set_dpi 144
  trap 'wineserver -k; set_dpi 96' EXIT
  start
  [ "$wx $wy $ww $wh" = "285 20 455 729" ] || fail "at 150 % it is at $wx,$wy, ${ww}x$wh"
  click 120 615  # FBLEND ON, at 12..235 x 588..643
  click 345 615  # PLAY, at 252..438 x 588..643
  poll compgen -G "$records/*.txt" || fail "PLAY at 150 % started nothing"
  grep -q 'kestal_non_fblend\.exe' "$(compgen -G "$records/*.txt" | head -1)" || fail "the toggle does not answer at 150 %"
  xdotool mousemove $((wx + 200)) $((wy + 300)) key alt+F4
  ends_with 0
}

"$scenario"
echo "e2e $scenario: passed"
