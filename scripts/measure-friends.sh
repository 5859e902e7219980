#!/usr/bin/env bash
# Measures what the friends channel costs: one program, collapsed and idle,
# on a private Xvfb with a compositor, told to reach a local relay
# (tests/friends/relay, node on 127.0.0.1) that is not there yet. Its
# memory (PSS, /proc/PID/smaps_rollup) is read while it is offline; then
# the relay starts, the program connects on its next attempt (it listens for
# its own code), and its memory is read again, then its CPU over a minute.
#
# Usage: scripts/measure-friends.sh EXE
#   EXE a release build's brimlet (…/Brimlet.app/Contents/bin/brimlet).
# SECONDS_EACH=s (default 60), SETTLE=s (default 10). Needs node with the
# relay's modules (npm ci --prefix tests/friends/relay). Prints:
#   pss-offline-kB  pss-connected-kB  cpu-connected-%  (% of one core)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
[ $# -eq 1 ] || { echo "usage: $0 EXE" >&2; exit 2; }
exe="$1"

measure_private_session "$@"

each="${SECONDS_EACH:-60}"
settle="${SETTLE:-10}"
measure_scratch
measure_compositor
xdotool mousemove 864 900 || true
measure_accessibility_on

# A port free now, for a relay started later.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
config="$scratch/config"
mkdir -p "$config" "$scratch/xdg-config" "$scratch/xdg-data" "$scratch/xdg-cache"
printf '{"vey.system.dropURL": "http://127.0.0.1:%s", "VeyMyName": "Noé", "VeyMyCode": "123456"}\n' "$port" \
  > "$config/defaults.json"


env BRIMLET_CONFIG_DIR="$config" XDG_CONFIG_HOME="$scratch/xdg-config" XDG_DATA_HOME="$scratch/xdg-data" \
  XDG_CACHE_HOME="$scratch/xdg-cache" "$exe" >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
sleep "$settle"
offline=$(pss "$pid")

node "$root/tests/friends/relay/relay.js" "$port" > "$scratch/relay.log" &
pids+=("$!")
# The back-off between attempts reaches a minute.
for _ in $(seq 1 900); do
  grep -q '"friend-listen"' "$scratch/relay.log" && break
  sleep 0.1
done
grep -q '"friend-listen"' "$scratch/relay.log" || { echo "the program never listened on the relay" >&2; exit 1; }
sleep "$settle"
connected=$(pss "$pid")
before=$(ticks "$pid")
sleep "$each"
used=$(( $(ticks "$pid") - before ))
awk -v o="$offline" -v c="$connected" -v u="$used" -v hz="$hz" -v s="$each" \
  'BEGIN { printf "%d %d %.2f\n", o, c, 100 * u / hz / s }'
