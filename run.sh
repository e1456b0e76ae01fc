#!/usr/bin/env bash
# Builds the launcher (the release build without tests for this machine, preset local) and starts
# it from build/demo, beside two stand-in games that print what they were started with. Without a
# display it runs on a virtual one (tools/testenv.sh), saves a screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh linux
build=build/local
tools/configure.sh local
cmake --build --preset local -j "$(nproc)" --target kestal-launcher standin
demo=build/demo
cmake --install "$build" --prefix "$demo" >/dev/null
cp "$build/tests/standin/standin" "$demo/kestal.exe"
cp "$build/tests/standin/standin" "$demo/kestal_non_fblend.exe"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$demo/kestal-launcher"
fi

echo "No display: starting the launcher on a virtual one."
tools/deps.sh display
source tools/testenv.sh
launcher=""
trap '[ -z "$launcher" ] || { kill "$launcher" 2>/dev/null; wait "$launcher" 2>/dev/null; }; testenv_stop' EXIT
testenv_start --screen 1024x768
"$demo/kestal-launcher" &
launcher=$!
for _ in $(seq 50); do
  xdotool search --name '^Form1$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 0.3
import -window root "$demo/screenshot.png"
echo "Screenshot of the launcher: $PWD/$demo/screenshot.png"
