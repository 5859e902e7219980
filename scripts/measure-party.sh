#!/usr/bin/env bash
# Measures what the party tab's hidden page costs in memory: the proportional
# memory (PSS) of the island's process and of all its processes (the WebKit
# web and network processes included), first with the island open and no
# party page yet, then after the party tab was opened and its page reported
# "ready" (the page says so once its socket is up, so the rooms server's
# "connection" line is the proof it loaded).
#
# The page is the tests' own (tests/party/rooms), served with its rooms by
# the Socket.IO server of the tests on 127.0.0.1; the program runs the
# musicx demo (a track playing, the island held open) on a private Xvfb
# with a compositor and a private session bus, without a network of its own
# when the system lets us take one (nothing leaves the machine).
#
# Usage: scripts/measure-party.sh [EXE]
#   EXE a release build's brimlet (default: build/release's, built if missing).
# RUNS=n (default 3). Each reading is taken once it has settled: three
# readings a second apart agreeing within 1 MiB, island and total alike
# (at most SETTLE_LIMIT seconds, default 180; an unsettled reading is marked).
# TAB_X/TAB_Y: where the tab bar's music note stands on the 1728 x 1117
# screen (default 1076,24 for the demo's open island).
# Prints one line per run, then the medians, in MiB:
#   run  island-before  island-after  all-before  all-after  processes-before  processes-after
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
measure_program "${1:-}"
relay="$root/tests/friends/relay/node_modules"
[ -d "$relay/socket.io" ] || { echo "run: npm ci --prefix $root/tests/friends/relay" >&2; exit 2; }

# Our own network (loopback only), then our own screen and bus.
if [ -z "${MEASURE_PARTY_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec env MEASURE_PARTY_NETNS=1 unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$exe"
fi
measure_private_session "$exe"

runs="${RUNS:-3}"
limit="${SETTLE_LIMIT:-180}"
tab_x="${TAB_X:-1076}"
tab_y="${TAB_Y:-24}"
measure_scratch
measure_compositor
xdotool mousemove 864 900 || true
measure_accessibility_on


# reading PID: "island-kB all-kB processes" once three readings a second
# apart agree within 1 MiB (island and total), or after the limit with a
# trailing "unsettled".
reading() {
  local pid="$1" island all n p
  local -a is=() as=()
  for ((t = 0; t < limit; t++)); do
    island=$(pss "$pid")
    all=0
    n=0
    for p in $(tree "$pid"); do
      all=$((all + $(pss "$p")))
      n=$((n + 1))
    done
    is+=("$island")
    as+=("$all")
    if [ ${#is[@]} -ge 3 ]; then
      local k=$((${#is[@]} - 3))
      if spread "${is[@]:$k:3}" && spread "${as[@]:$k:3}"; then
        echo "$island $all $n"
        return
      fi
    fi
    sleep 1
  done
  echo "$island $all $n unsettled"
}
spread() {  # the values lie within 1 MiB of each other
  printf '%s\n' "$@" | sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {exit !(hi - lo <= 1024)}'
}
# The island shows (black) at the screen's top centre.
island_open() { measure_island_black_at 150; }

mib() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -a ib ia ab aa
for ((run = 1; run <= runs; run++)); do
  dir="$scratch/run-$run"
  mkdir -p "$dir/config" "$dir/xdg-config" "$dir/xdg-data" "$dir/xdg-cache"
  NODE_PATH="$relay" node "$root/tests/party/rooms/rooms.js" 0 >"$dir/rooms.log" 2>/dev/null &
  rooms=$!
  pids+=("$rooms")
  eventually 30 grep -q '"port"' "$dir/rooms.log" || { echo "the rooms server did not start" >&2; exit 1; }
  port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$dir/rooms.log" | head -1)
  printf '{"vey.system.partyURL": "http://127.0.0.1:%s"}\n' "$port" >"$dir/config/defaults.json"

  env BRIMLET_CONFIG_DIR="$dir/config" XDG_CONFIG_HOME="$dir/xdg-config" XDG_DATA_HOME="$dir/xdg-data" \
    XDG_CACHE_HOME="$dir/xdg-cache" BRIMLET_DEMO=musicx "$exe" >"$dir/brimlet.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  eventually 120 island_open || { echo "run $run: the island never opened" >&2; exit 1; }

  read -r i0 a0 n0 u0 <<<"$(reading "$pid")"
  if grep -q '"connection"' "$dir/rooms.log"; then
    echo "run $run: the party page connected before its tab was opened" >&2
    exit 1
  fi

  xdotool mousemove "$tab_x" "$tab_y"
  sleep 0.3
  xdotool click 1
  if ! eventually 120 grep -q '"connection"' "$dir/rooms.log"; then
    "$root/scripts/screenshot.sh" "$DISPLAY" "${TMPDIR:-/tmp}/measure-party-$run.png" >/dev/null || true
    echo "run $run: the party page never connected (screen: ${TMPDIR:-/tmp}/measure-party-$run.png)" >&2
    exit 1
  fi
  read -r i1 a1 n1 u1 <<<"$(reading "$pid")"

  echo "run $run  $(mib "$i0") $(mib "$i1")  $(mib "$a0") $(mib "$a1")  $n0 $n1 ${u0:-}${u1:+ after-$u1}"
  ib+=("$i0") ia+=("$i1") ab+=("$a0") aa+=("$a1")
  kill "$pid" "$rooms" 2>/dev/null || true
  wait "$pid" "$rooms" 2>/dev/null || true
done
echo "median $(mib "$(median "${ib[@]}")") $(mib "$(median "${ia[@]}")")  $(mib "$(median "${ab[@]}")") $(mib "$(median "${aa[@]}")")"
