#!/usr/bin/env bash
# Measures the island program from outside, on a private X server and
# session bus: CPU and frames drawn over an idle stretch while a paused
# MPRIS player reports a track (the island collapsed; STATUS=Playing for a
# playing one), then the time from a
# desktop notification's Notify call to the window's first frame after it.
#
#   scripts/measure-island.sh [BRIMLET_EXE] [FRAME_WATCH] [idle seconds, default 60] [notices, default 20]
#
# Without arguments it builds the release program and tool in build/release.
# Run it inside its own network namespace (the program listens on port 8081).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-}"
watch="${2:-}"
idle="${3:-60}"
notices="${4:-20}"
if [ -z "$exe" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target brimlet frame_watch >/dev/null
  exe="$build/Brimlet.app/Contents/bin/brimlet"
  watch="$build/tests/tools/frame_watch"
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1728x1117x24 -nolisten tcp" "$0" "$exe" "$watch" "$idle" "$notices"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$0" "$exe" "$watch" "$idle" "$notices"
fi

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
export BRIMLET_CONFIG_DIR="$tmp/brimlet"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# The desktop's accessibility switch on, so no permission page shows.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method \
  org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled "<true>" >/dev/null 2>&1 || true

# A paused player with a track.
/usr/bin/python3 "$root/tests/support/fake_bus_peer.py" mpris rhythmbox "$tmp/player-ready" "$tmp/player-calls" \
  "${STATUS:-Paused}" "Nuit étoilée" "Les Rêveurs" 61000000 240000000 "" "" &
pids+=($!)
for _ in $(seq 1 100); do [ -e "$tmp/player-ready" ] && break; sleep 0.1; done
[ -e "$tmp/player-ready" ] || { echo "the player never came on the bus" >&2; exit 1; }

"$exe" >"$tmp/brimlet.out" 2>&1 &
brimlet=$!
pids+=("$brimlet")
for _ in $(seq 1 200); do xprop -name Brimlet WM_NAME >/dev/null 2>&1 && break; sleep 0.1; done
sleep 10  # start-up work settles: first polls, pages loaded

ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }
hz=$(getconf CLK_TCK)
before=$(ticks "$brimlet")
frames="$("$watch" idle Brimlet "$idle")"
after=$(ticks "$brimlet")
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" -v f="$frames" \
  'BEGIN { printf "idle %d s with a '"${STATUS:-Paused}"' player: CPU %.2f s (%.3f %%), %s\n", s, t / hz, 100 * t / hz / s, f }'

"$watch" notify Brimlet "$notices" | tail -n 1 | sed 's/^/Notify to first frame: /'
