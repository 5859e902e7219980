#!/usr/bin/env bash
# Installs what is missing, builds Brimlet (release) and starts it.
# Arguments are passed on to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target brimlet
exe="$root/build/release/Brimlet.app/Contents/bin/brimlet"
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

# No display: a virtual screen of our own, on the first free display number.
n=99
while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1728x1117x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${n}" ] && break
  sleep 0.1
done
export DISPLAY=":$n"
cat <<MSG
Brimlet needs an X11 desktop, and this session has no display (DISPLAY is unset).
Started a virtual screen for it: Xvfb on display $DISPLAY, 1728 x 1117, without a
compositor (the island's window is cut to the island's outline).
At rest the island draws nothing, so a picture of the screen is all black.
Open it with the pointer at the top centre, then take the picture:
  DISPLAY=$DISPLAY xdotool mousemove 864 0; sleep 1; $root/scripts/screenshot.sh $DISPLAY brimlet.png
or start it showing a made-up track:  BRIMLET_DEMO=music $root/scripts/run.sh
Stop it with Ctrl+C.
MSG
status=0
"$exe" "$@" || status=$?
exit "$status"
