#!/usr/bin/env bash
# Measures what each open tab costs at rest, from outside: the CPU of all the
# program's processes (the island's, and the WebKit web and network
# processes it started), with the pointer held inside the open island on
# each tab in turn, the collapsed island first in the same run as the
# reference; and the private memory (USS: Private_Clean + Private_Dirty of
# /proc/PID/smaps_rollup) of all of them at rest after start and after every
# tab was visited.
#
# The pet is paired from the settings the program starts with (a partner, a
# home token and the pet's last known state, awake; its service is out of
# reach, so the state stays as given); the asleep pet is measured in a second
# start of the program with the same state asleep. The drop, cast and party
# pages are served on the loopback by a stand-in that only says "ready", so
# the hidden pages load and rest as they do when the services answer. It all
# runs in a network of its own (loopback only), on a private Xvfb with a
# compositor and a private session bus.
#
# Usage: scripts/measure-tabs.sh [EXE]
#   EXE a release build's brimlet (default: build/release's, built if missing).
# RUNS=n (default 3), SETTLE=s (default 10), SECONDS_EACH=s (default 30),
# TABS="collapsed home …" picks the states (default: all, in the order below).
# Prints one line per run and state, then the medians:
#   run  state  cpu-%  processes      (% of one core, all processes)
#   run  uss-rest  uss-visited        (MiB, all processes)
# SHOTS=folder saves a screenshot of each state there (run 1 only).
# DETAIL=1 also prints, at each USS moment, each process's USS and, for the
# island's process, its private memory by kind of mapping (DETAIL=2: for
# every process, and each file holding over 1 MiB of it as file:<name>):
#   run  uss-at  pid  name  MiB
#   run  uss-at  island  kind  MiB   (and each anonymous mapping over 2 MiB: anon-<span>)
# One run takes about 8 minutes with the defaults.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
measure_program "${1:-}"
exe="$(realpath "$exe")"

# Our own network (loopback only), then our own screen and bus.
if [ -z "${MEASURE_TABS_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec env MEASURE_TABS_NETNS=1 unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$exe"
fi
measure_private_session "$exe"

runs="${RUNS:-3}"
settle="${SETTLE:-10}"
each="${SECONDS_EACH:-30}"
states="${TABS:-collapsed home dashboard pet cuisine potager journal drop cast party asleep}"
measure_scratch
measure_compositor
xdotool mousemove 864 900 || true
measure_accessibility_on

# The stand-in pages.
measure_stand_in_pages

# The settings the program starts with: the services on the loopback, a
# partner and a home token (the pet tab shows), the pet's state.
settings() {  # settings DORT(true|false)
  /usr/bin/python3 - "$site" "$1" <<'PY'
import base64, json, sys
site, dort = sys.argv[1], sys.argv[2] == "true"
data = lambda o: {"$data": base64.b64encode(json.dumps(o, ensure_ascii=False).encode()).decode()}
jeu = {"ingredients": {"farine": {"nom": "Farine", "emoji": "🌾"}, "carotte": {"nom": "Carotte", "emoji": "🥕"}},
       "recettes": [{"id": "crepe", "nom": "Crêpe", "emoji": "🥞"}, {"id": "soupe", "nom": "Soupe", "emoji": "🍲"}],
       "cru": {"carotte": {}}, "accessoires": {"couronne": {"nom": "Couronne", "emoji": "👑", "niveau": 1}}}
etat = {"stats": {"ventre": 60, "calins": 60, "toilette": 60, "energie": 80}, "humeur": "dort" if dort else "bien",
        "dort": dort, "xp": 35, "niveau": {"nom": "Pousse", "xp": 20, "suivant": {"nom": "Bourgeon", "xp": 50}},
        "etoiles": 7, "accessoires": [], "frigo": {"crepe": 2}, "inventaire": {"farine": 2, "carotte": 3},
        "recettes": ["crepe"],
        "potager": [{"plante": "carotte", "plantee": 1700000000000, "fin": 4102444800000}, None, None, None, None, None],
        "mots": [], "journal": [], "maintenant": 1700003600000}
print(json.dumps({
    "vey.system.dropURL": site, "vey.system.castURL": site, "vey.system.partyURL": site,
    "VeyMyName": "Moi", "VeyTavoli": data({"name": "Zoé", "code": "123456"}),
    "VeyTavoliFoyer": "mesure-foyer-0123456789abcdef",
    "VeyNuveloJeu": data(jeu), "VeyNuveloEtat": data(etat),
    "vey.camera.source": "test:smpte",  # without a camera the permission page would show
}, ensure_ascii=False))
PY
}

# Where things are on the 1728 x 1117 screen: the open island (480 wide)
# hangs from the top centre; its tab bar's buttons at y 24; the pet panel's
# section pills below its header; a resting place inside the island clear
# of every button.
mid=864
left=$((mid - 240))
bar_y=24
declare -A tab_x=([home]=$((left + 30)) [dashboard]=$((left + 70)) [drop]=$((left + 110)) [pet]=$((left + 150))
                  [cast]=$((left + 422)) [party]=$((left + 454)))
pill_y="${PILL_Y:-133}"
declare -A pill_x=([soins]=$((left + ${PILL_SOINS:-43})) [cuisine]=$((left + ${PILL_CUISINE:-106}))
                   [potager]=$((left + ${PILL_POTAGER:-175})) [journal]=$((left + ${PILL_JOURNAL:-244})))
rest_x=$((left + 300)) rest_y=$bar_y

uss_kb() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
all_uss() {  # kB of all the program's processes
  local s=0 p
  for p in $(tree "$1"); do s=$((s + $(uss_kb "$p"))); done
  echo "$s"
}
# Each process's USS, then the island's private memory by kind of mapping.
detail() {  # detail RUN MOMENT PID
  [ -n "${DETAIL:-}" ] || return 0
  local p
  for p in $(tree "$3"); do
    printf '%-4s %-11s %-7s %-16s %7.1f\n' "$1" "$2" "$p" "$(cat /proc/"$p"/comm 2>/dev/null)" \
      "$(awk -v k="$(uss_kb "$p")" 'BEGIN{print k/1024}')"
  done
  "$root/scripts/measure-smaps.py" "$3" "$(printf '%-4s %-11s %-7s' "$1" "$2" island)"
  # DETAIL=2: every process by kind, and each file over 1 MiB.
  [ "${DETAIL}" = 2 ] || return 0
  for p in $(tree "$3"); do
    FILES=1 "$root/scripts/measure-smaps.py" "$p" "$(printf '%-4s %-11s %-7s' "$1" "$2" "$p")"
  done
}
# The island shows (black) at the screen's top centre.
island_open() { measure_island_black_at 30; }
click() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool click 1
  sleep 0.3
  xdotool mousemove "$rest_x" "$rest_y"
}
# CPU of the whole tree over $each seconds, % of one core; the processes counted.
cpu_over() {
  local pid="$1" list p t=0 n=0
  list="$(tree "$pid")"
  declare -A before
  for p in $list; do before[$p]=$(ticks "$p"); done
  sleep "$each"
  for p in $(tree "$pid"); do
    t=$((t + $(ticks "$p") - ${before[$p]:-0}))
    n=$((n + 1))
  done
  awk -v t="$t" -v hz="$hz" -v s="$each" -v n="$n" 'BEGIN { printf "%7.2f %3d", 100 * t / hz / s, n }'
}
start_program() {  # start_program DIR DORT: sets pid
  local dir="$1"
  mkdir -p "$dir/config" "$dir/xdg-config" "$dir/xdg-data" "$dir/xdg-cache"
  settings "$2" >"$dir/config/defaults.json"
  xdotool mousemove "$mid" 900
  env BRIMLET_CONFIG_DIR="$dir/config" XDG_CONFIG_HOME="$dir/xdg-config" XDG_DATA_HOME="$dir/xdg-data" \
    XDG_CACHE_HOME="$dir/xdg-cache" "$exe" >"$dir/brimlet.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  eventually 120 xprop_above || { echo "the program's panel never came up" >&2; exit 1; }
}
xprop_above() { xprop -name Brimlet _NET_WM_STATE 2>/dev/null | grep -q ABOVE; }
stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
open_island() {
  xdotool mousemove "$rest_x" 10
  sleep 0.5
  xdotool mousemove "$rest_x" "$rest_y"
  eventually 20 island_open || { echo "the island never opened" >&2; exit 1; }
}
[ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS"
shot() {
  [ -n "${SHOTS:-}" ] && [ "$run" = 1 ] && "$root/scripts/screenshot.sh" "$DISPLAY" "$SHOTS/$1.png" >/dev/null || true
}
# Brings the program to a state; the island is open unless collapsed.
go() {
  case "$1" in
    collapsed) xdotool mousemove "$mid" 900 ;;
    home | dashboard | drop | cast | party | pet) open_island; click "${tab_x[$1]}" "$bar_y" ;;
    cuisine | potager | journal) open_island; click "${tab_x[pet]}" "$bar_y"; click "${pill_x[$1]}" "$pill_y" ;;
    asleep) open_island; click "${tab_x[pet]}" "$bar_y"; click "${pill_x[soins]}" "$pill_y" ;;
  esac
}

declare -A cpu
declare -a rest visited
printf '%-4s %-10s %7s %3s\n' run state cpu-% n
for ((run = 1; run <= runs; run++)); do
  dir="$scratch/run-$run"
  start_program "$dir" false
  sleep "$settle"
  rest+=("$(all_uss "$pid")")
  detail "$run" rest "$pid"
  for state in $states; do
    [ "$state" = asleep ] && continue
    go "$state"
    sleep "$settle"
    shot "$state"
    read -r c n <<<"$(cpu_over "$pid")"
    cpu[$state]+="$c "
    printf '%-4s %-10s %7s %3s\n' "$run" "$state" "$c" "$n"
  done
  xdotool mousemove "$mid" 900
  sleep "$settle"
  visited+=("$(all_uss "$pid")")
  detail "$run" visited "$pid"
  stop_program
  if [[ " $states " == *" asleep "* ]]; then
    start_program "$dir-asleep" true
    sleep "$settle"
    go asleep
    sleep "$settle"
    shot asleep
    read -r c n <<<"$(cpu_over "$pid")"
    cpu[asleep]+="$c "
    printf '%-4s %-10s %7s %3s\n' "$run" asleep "$c" "$n"
    stop_program
  fi
  printf '%-4s uss-rest %.1f MiB  uss-visited %.1f MiB\n' "$run" "$(awk -v k="${rest[-1]}" 'BEGIN{print k/1024}')" \
    "$(awk -v k="${visited[-1]}" 'BEGIN{print k/1024}')"
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "medians over $runs runs (CPU % of one core, all processes; USS MiB, all processes):"
for state in $states; do
  # shellcheck disable=SC2086
  printf '  %-10s %7s\n' "$state" "$(median ${cpu[$state]})"
done
printf '  %-10s %7.1f\n' uss-rest "$(awk -v k="$(median "${rest[@]}")" 'BEGIN{print k/1024}')"
printf '  %-10s %7.1f\n' uss-visited "$(awk -v k="$(median "${visited[@]}")" 'BEGIN{print k/1024}')"
