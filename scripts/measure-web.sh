#!/usr/bin/env bash
# Measures what one hidden web view costs: the proportional memory (PSS) of
# the process and of every WebKit process it started, and their CPU over an
# idle minute. Usage: scripts/measure-web.sh [URL|-] [idle seconds, default 60]
# VIEWS=n runs n hidden views at once; SETTLE=s waits s seconds (default 30)
# after the pages are ready before measuring.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
url="${1:-}"
idle="${2:-60}"
build="$root/build/measure"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=ON >/dev/null
cmake --build "$build" --target web_idle >/dev/null

measure_private_display "$@"

out="$(mktemp)"
"$build/tests/tools/web_idle" "${url:--}" "${VIEWS:-1}" >"$out" 2>/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 1 200); do grep -q ready "$out" && break; sleep 0.1; done
grep -q ready "$out" || { echo "the page never got ready" >&2; exit 1; }
sleep "${SETTLE:-30}"  # let start-up work settle

name() { tr '\0' ' ' </proc/"$1"/cmdline | awk '{print $1}' | xargs -r basename; }

pids="$(tree "$pid")"
declare -A before
for p in $pids; do before[$p]=$(ticks "$p"); done
sleep "$idle"
row() { awk -v n="$1" -v kb="$2" -v t="$3" -v hz="$hz" -v s="$idle" 'BEGIN { printf "%-24s %8.1f %10.3f\n", n, kb / 1024, 100 * t / hz / s }'; }
total_pss=0
total_ticks=0
printf '%-24s %8s %10s\n' process "PSS MiB" "CPU % ($idle s)"
for p in $pids; do
  kb=$(pss "$p")
  t=$(( $(ticks "$p") - ${before[$p]:-0} ))
  total_pss=$((total_pss + kb))
  total_ticks=$((total_ticks + t))
  row "$(name "$p")" "$kb" "$t"
done
row total "$total_pss" "$total_ticks"
