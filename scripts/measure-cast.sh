#!/usr/bin/env bash
# Measures what the cast page costs where it runs in brimlet-webhost: the
# private memory (USS, private clean + dirty) of the program alone and of all
# its processes (the host and its Chromium processes included)
#   1. before the cast tab is opened,
#   2. once the cast tab was opened and its page said ready, the island
#      then left to collapse (the page loaded and idle),
#   3. after the host ended (a minute after the cast tab left the screen);
# and the CPU of all of them over IDLE seconds (default 30) in step 2.
#
# The page is a small one served on 127.0.0.1 that says ready and idles.
# The program runs on a private Xvfb with a compositor and a private bus,
# in a network of its own when the system lets us take one.
#
# Usage: scripts/measure-cast.sh [EXE]
#   EXE a release build's brimlet (default: build/release's, built if missing).
# Prints, in MiB and % of one core:
#   step  program-USS  all-USS  processes  [CPU %]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
measure_program "${1:-}" brimlet-webhost

if [ -z "${MEASURE_CAST_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec env MEASURE_CAST_NETNS=1 unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$exe"
fi
measure_private_session "$exe"

idle="${IDLE:-30}"
measure_scratch
measure_compositor
xdotool mousemove 864 900 || true
measure_accessibility_on

uss() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
webhosts() { for p in $(tree "$1"); do [ "$(cat /proc/"$p"/comm 2>/dev/null)" = brimlet-webhost ] && echo "$p"; done; true; }
# step PID [CPU-ticks]: one line of figures.
row() {
  local all=0 n=0 p
  for p in $(tree "$2"); do
    all=$((all + $(uss "$p")))
    n=$((n + 1))
  done
  awk -v s="$1" -v own="$(uss "$2")" -v all="$all" -v n="$n" -v t="${3:-}" -v hz="$hz" -v idle="$idle" 'BEGIN {
    printf "%-28s %8.1f %8.1f %4d", s, own / 1024, all / 1024, n
    if (t != "") printf " %8.2f", 100 * t / hz / idle
    printf "\n" }'
}
cpu() {
  local total=0 p
  for p in $(tree "$1"); do total=$((total + $(ticks "$p"))); done
  echo "$total"
}

mkdir -p "$scratch/site" "$scratch/config"
cat >"$scratch/site/brimlet-cast-bridge.html" <<'HTML'
<!doctype html><meta charset="utf-8"><body style="background:#111"><script>
window.veyCast = {host() {}, join(c) {}, stop() {}};
window.webkit.messageHandlers.veyCast.postMessage({type: "ready"});
</script></body>
HTML
port=18765
(cd "$scratch/site" && exec python3 -m http.server "$port" --bind 127.0.0.1) >/dev/null 2>&1 &
pids+=($!)
# The camera a test pattern: without one the permission page would show.
echo "{\"vey.system.castURL\": \"http://127.0.0.1:$port\", \"vey.camera.source\": \"test:smpte\"}" >"$scratch/config/defaults.json"

BRIMLET_CONFIG_DIR="$scratch/config" "$exe" 2>"$scratch/err" &
app=$!
pids+=("$app")
for _ in $(seq 1 600); do xwininfo -name Brimlet 2>/dev/null | grep -q IsViewable && break; sleep 0.1; done
sleep 20
printf '%-28s %8s %8s %4s %8s\n' step "own MiB" "all MiB" proc "CPU %"
row "before the cast tab" "$app"

# Open the island and its cast tab; the page loads in a new host.
xdotool mousemove 864 10
sleep 2
xdotool mousemove $((864 + 177)) 24 click 1
for _ in $(seq 1 600); do [ -n "$(webhosts "$app")" ] && break; sleep 0.1; done
[ -n "$(webhosts "$app")" ] || { echo "no web host started" >&2; cat "$scratch/err" >&2; exit 1; }
sleep 15
row "cast tab open, page ready" "$app"
# Away: the island collapses, the page idles (and ends a minute later).
xdotool mousemove 864 900
left=$(date +%s)
sleep 3
t0=$(cpu "$app")
sleep "$idle"
row "page loaded, island closed" "$app" $(( $(cpu "$app") - t0 ))
host="$(webhosts "$app")"
while [ -n "$(webhosts "$app")" ] && [ $(( $(date +%s) - left )) -lt 180 ]; do sleep 1; done
ended=$(( $(date +%s) - left ))
sleep 5
row "host ended (${ended} s after)" "$app"
t0=$(cpu "$app")
sleep "$idle"
row "after, idle" "$app" $(( $(cpu "$app") - t0 ))
