#!/usr/bin/env bash
# Measures what the island costs while music plays: the CPU of the island's
# process and of all its processes (the web views' helpers included) over
# a minute, on a private Xvfb with a compositor and a fake MPRIS player, in
# three states: idle (no player), collapsed with a track playing, and
# expanded on the player (BRIMLET_DEMO=music, a track without synced
# lyrics, so the equalizer moves in the player).
#
# Usage: scripts/measure-motion.sh EXE [EXE...]
#   each EXE a release build's brimlet (…/Brimlet.app/Contents/bin/brimlet).
# RUNS=n repetitions (default 3), SECONDS_EACH=s (default 60), SETTLE=s
# (default 10). Builds are taken in turn within each repetition, so that
# they meet the same load. Prints one line per measure:
#   run  exe-index  state  island-%  all-%   (% of one core)
# STATES="idle …" picks the states; MEASURE_DEFAULTS='{…}' is the settings
# file the program starts with; SERVICES=local serves the pages (below).
# SPLIT=1 also prints to stderr each process's share (by name) and the
# island's busiest threads.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
[ $# -ge 1 ] || { echo "usage: $0 EXE [EXE...]" >&2; exit 2; }

measure_private_session "$@"

runs="${RUNS:-3}"
each="${SECONDS_EACH:-60}"
settle="${SETTLE:-10}"
measure_scratch
measure_compositor
xdotool mousemove 864 900 || true
measure_accessibility_on

# SERVICES=local: the drop, cast and party pages served on the loopback by a
# stand-in that only says "ready", so the hidden pages load and rest as they
# do when the services answer (by default their hosts are the real ones).
if [ "${SERVICES:-}" = local ]; then
  measure_stand_in_pages
  MEASURE_DEFAULTS="{\"vey.system.dropURL\": \"$site\", \"vey.system.castURL\": \"$site\", \"vey.system.partyURL\": \"$site\"}"
fi

# Thread ticks of a process: "tid name ticks" lines (the name may hold spaces).
threads() {
  for t in /proc/"$1"/task/*; do
    sed -E 's/^([0-9]+) \((.*)\) [A-Za-z] (([^ ]+ ){10})([0-9]+) ([0-9]+).*/\1 \5 \6 \2/' "$t/stat" 2>/dev/null |
      awk '{n=$4; for (i=5;i<=NF;i++) n=n"_"$i; print $1, n, $2 + $3}'
  done
}

# measure EXE STATE: starts the program in the state, lets it settle, and
# prints the island's and the tree's CPU over the minute.
measure() {
  local exe="$1" state="$2" player="" env=()
  local config="$scratch/config-$RANDOM"
  mkdir -p "$config" "$scratch/xdg-config" "$scratch/xdg-data" "$scratch/xdg-cache"
  # The camera a test pattern, unless the settings name one: without one the
  # permission page would show.
  /usr/bin/python3 -c 'import json, sys; d = json.loads(sys.argv[1] or "{}"); d.setdefault("vey.camera.source", "test:smpte"); print(json.dumps(d))' \
    "${MEASURE_DEFAULTS:-}" >"$config/defaults.json"
  env=(BRIMLET_CONFIG_DIR="$config" XDG_CONFIG_HOME="$scratch/xdg-config" XDG_DATA_HOME="$scratch/xdg-data"
       XDG_CACHE_HOME="$scratch/xdg-cache")
  case "$state" in
    collapsed)
      /usr/bin/python3 "$root/tests/support/fake_bus_peer.py" mpris rhythmbox "$scratch/ready" "$scratch/calls" Playing \
        "Nuit étoilée" "Les Rêveurs" 61000000 240000000 "" "" &
      player=$!
      pids+=("$player")
      for _ in $(seq 1 100); do [ -e "$scratch/ready" ] && break; sleep 0.1; done
      ;;
    expanded) env+=(BRIMLET_DEMO=music) ;;
  esac
  env "${env[@]}" "$exe" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep "$settle"
  local list
  list="$(tree "$pid")"
  declare -A before
  for p in $list; do before[$p]=$(ticks "$p"); done
  [ -n "${SPLIT:-}" ] && threads "$pid" >"$scratch/threads-before"
  sleep "$each"
  if [ -n "${SPLIT:-}" ]; then
    for p in $list; do
      awk -v n="$(cat /proc/"$p"/comm 2>/dev/null)" -v t=$(( $(ticks "$p") - ${before[$p]:-0} )) -v hz="$hz" -v s="$each" \
        -v st="$state" 'BEGIN { printf "  %-10s %-22s %6.2f\n", st, n, 100 * t / hz / s }' >&2
    done
    threads "$pid" | awk -v hz="$hz" -v s="$each" -v st="$state" 'NR == FNR { b[$1] = $3; next }
      { d = $3 - b[$1]; if (d > 0) printf "  %-10s   thread %-16s %6.2f\n", st, $2, 100 * d / hz / s }' \
      "$scratch/threads-before" - | sort -k4 -nr | head -6 >&2
  fi
  local island=$(( $(ticks "$pid") - ${before[$pid]:-0} )) all=0
  for p in $list; do all=$(( all + $(ticks "$p") - ${before[$p]:-0} )); done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -n "$player" ]; then
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    rm -f "$scratch/ready"
  fi
  awk -v i="$island" -v a="$all" -v hz="$hz" -v s="$each" 'BEGIN { printf "%8.2f %8.2f", 100 * i / hz / s, 100 * a / hz / s }'
}

printf '%-4s %-4s %-10s %8s %8s\n' run exe state island all
for run in $(seq 1 "$runs"); do
  i=0
  for exe in "$@"; do
    for state in ${STATES:-idle collapsed expanded}; do
      printf '%-4s %-4s %-10s %s\n' "$run" "$i" "$state" "$(measure "$exe" "$state")"
    done
    i=$((i + 1))
  done
done
