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
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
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

measure_private_session "$exe" "$watch" "$idle" "$notices"

measure_scratch
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export BRIMLET_CONFIG_DIR="$scratch/brimlet"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$BRIMLET_CONFIG_DIR"
# The camera a test pattern: without one the permission page would show.
echo '{"vey.camera.source": "test:smpte"}' >"$BRIMLET_CONFIG_DIR/defaults.json"

measure_accessibility_on

# A paused player with a track.
/usr/bin/python3 "$root/tests/support/fake_bus_peer.py" mpris rhythmbox "$scratch/player-ready" "$scratch/player-calls" \
  "${STATUS:-Paused}" "Nuit étoilée" "Les Rêveurs" 61000000 240000000 "" "" &
pids+=($!)
for _ in $(seq 1 100); do [ -e "$scratch/player-ready" ] && break; sleep 0.1; done
[ -e "$scratch/player-ready" ] || { echo "the player never came on the bus" >&2; exit 1; }

"$exe" >"$scratch/brimlet.out" 2>&1 &
brimlet=$!
pids+=("$brimlet")
for _ in $(seq 1 200); do xprop -name Brimlet WM_NAME >/dev/null 2>&1 && break; sleep 0.1; done
sleep 10  # start-up work settles: first polls, pages loaded

before=$(ticks "$brimlet")
frames="$("$watch" idle Brimlet "$idle")"
after=$(ticks "$brimlet")
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" -v f="$frames" \
  'BEGIN { printf "idle %d s with a '"${STATUS:-Paused}"' player: CPU %.2f s (%.3f %%), %s\n", s, t / hz, 100 * t / hz / s, f }'

"$watch" notify Brimlet "$notices" | tail -n 1 | sed 's/^/Notify to first frame: /'
