#!/usr/bin/env bash
# Measures the open dashboard: the island process's CPU over SECONDS_EACH
# with the tab idle, then with the camera mirror on GStreamer's test bars,
# and its proportional memory (PSS) just before and after the first mirror
# start. Private Xvfb with a compositor and session bus; the desktop's
# accessibility switch on, so the permission page does not show.
#
# A PSS reading is taken once it has settled: read every second until three
# readings in a row lie within 1 MB, then their middle one (at most 60 s).
#
# Usage: scripts/measure-dashboard.sh EXE [EXE...]
#   each EXE a release build's brimlet (…/Brimlet.app/Contents/bin/brimlet).
# RUNS=n repetitions (default 3), SECONDS_EACH=s (default 30), SETTLE=s
# (default 10). Builds are taken in turn within each repetition, so that
# they meet the same load. Prints one line per run and build:
#   run  exe-index  idle-%  mirror-%  pss-before  pss-after  uss-before  uss-after
# (% of one core; MB; USS: the process's private pages, read with each PSS)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
[ $# -ge 1 ] || { echo "usage: $0 EXE [EXE...]" >&2; exit 2; }

measure_private_session "$@"

runs="${RUNS:-3}"
each="${SECONDS_EACH:-30}"
settle="${SETTLE:-10}"
measure_scratch
measure_compositor
measure_accessibility_on

# The island hangs from the top centre of the 1728-wide screen; expanded it
# is 480 wide. The tab bar's grid button, and the camera card's middle.
mid=864
left=$((mid - 240))
grid_x=$((left + 74)) grid_y=24
card_x=$((left + 105)) card_y=81

# Pages of the process's own (private clean + dirty): what sharing with other
# processes does not move.
uss_kb() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }

# A settled PSS reading in kB.
settled_pss() {
  local pid="$1" a b c
  a=$(pss "$pid"); sleep 1; b=$(pss "$pid")
  for _ in $(seq 1 60); do
    sleep 1
    c=$(pss "$pid")
    if awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN {
         lo = a; hi = a; if (b < lo) lo = b; if (c < lo) lo = c; if (b > hi) hi = b; if (c > hi) hi = c
         exit !(hi - lo <= 1024) }'; then
      echo "$b"
      return
    fi
    a=$b; b=$c
  done
  echo "$b"
}

cpu_over() {  # % of one core over $each seconds
  local pid="$1" t0
  t0=$(ticks "$pid")
  sleep "$each"
  awk -v d="$(( $(ticks "$pid") - t0 ))" -v hz="$hz" -v s="$each" 'BEGIN { printf "%.2f", 100 * d / hz / s }'
}

measure() {
  local exe="$1" config="$scratch/config-$RANDOM"
  mkdir -p "$config" "$scratch/xdg-config" "$scratch/xdg-data" "$scratch/xdg-cache"
  echo '{"vey.camera.source": "test:smpte"}' >"$config/defaults.json"
  xdotool mousemove "$mid" 900
  BRIMLET_CONFIG_DIR="$config" XDG_CONFIG_HOME="$scratch/xdg-config" XDG_DATA_HOME="$scratch/xdg-data" \
    XDG_CACHE_HOME="$scratch/xdg-cache" "$exe" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 1 120); do
    xprop -name Brimlet _NET_WM_STATE 2>/dev/null | grep -q ABOVE && break
    sleep 1
  done
  sleep "$settle"
  xdotool mousemove "$mid" 10
  sleep 2
  xdotool mousemove "$grid_x" "$grid_y" click 1
  xdotool mousemove "$card_x" 200
  sleep "$settle"
  local idle before mirror after ussBefore ussAfter
  idle=$(cpu_over "$pid")
  before=$(settled_pss "$pid")
  ussBefore=$(uss_kb "$pid")
  xdotool mousemove "$card_x" "$card_y" click 1
  sleep "$settle"
  mirror=$(cpu_over "$pid")
  after=$(settled_pss "$pid")
  ussAfter=$(uss_kb "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v i="$idle" -v m="$mirror" -v b="$before" -v a="$after" -v ub="$ussBefore" -v ua="$ussAfter" \
    'BEGIN { printf "%8.2f %8.2f %8.1f %8.1f %8.1f %8.1f", i, m, b / 1024, a / 1024, ub / 1024, ua / 1024 }'
}

printf '%-4s %-4s %8s %8s %8s %8s %8s %8s\n' run exe idle mirror pss-bef pss-aft uss-bef uss-aft
for run in $(seq 1 "$runs"); do
  i=0
  for exe in "$@"; do
    printf '%-4s %-4s %s\n' "$run" "$i" "$(measure "$exe")"
    i=$((i + 1))
  done
done
