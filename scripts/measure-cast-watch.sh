#!/usr/bin/env bash
# Measures what a screen cast costs the machine, in the program and in
# Debian's Chromium side by side, on the same cast page (the fixture page of
# the tests, tests/party/cast/brimlet-cast-bridge.html, which samples no
# canvas): CPU (% of one core) and private memory (USS, MiB) of all the
# processes of the side measured, medians of RUNS runs (default 3), for
#   watch-still   watching a broadcast of a still 1280 x 800 screen,
#   watch-clock   the same screen with a clock that moves every second,
#   broadcast     broadcasting this still screen to one watcher.
# The program watches in the theater view; Chromium watches in a window of
# the theater's size. The other end of each cast is tools/cast_peer (the
# cast bridge over brimlet-webhost) on a second X server.
#
# Usage: scripts/measure-cast-watch.sh [BUILD]
#   BUILD a release build folder (default build/release, configured and its
#   brimlet, brimlet-webhost and cast_peer built when missing). Needs root (a
#   private network with a veth pair: WebRTC gathers no address on the
#   loopback alone), Xvfb, xdotool, xclock and the chromium package.
#   RUNS=N, SETTLE=seconds before sampling (default 12), SAMPLE=seconds
#   sampled (default 20), ONLY=a|b to run only the program (a) or Chromium (b),
#   SHOTS=a folder for a screenshot of screen A in each run (ImageMagick's import),
#   BREAKDOWN=1 for each run's figures per process on stderr,
#   CASES=the cases to run (default the three above, in that order), among
#   them watch-closed (the program only): the still screen watched with the
#   island closed, which should cost next to nothing.
# Prints one line per case: side, case, CPU %, USS MiB, and the runs.
# Other work on the machine shows in the figures: run it on a quiet one.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"

build="${1:-$root/build/release}"
if [ -z "${MEASURE_CAST_WATCH_NET:-}" ]; then
  if [ ! -x "$build/tests/tools/cast_peer" ] || [ ! -x "$build/Brimlet.app/Contents/bin/brimlet-webhost" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target brimlet brimlet-webhost cast_peer -- -j3 >/dev/null
  fi
  exec env MEASURE_CAST_WATCH_NET=1 "$root/tests/support/with-lan.sh" "$0" "$build"
fi
[ "${BRIMLET_TEST_LAN:-}" = veth ] || { echo "no private network with a veth pair (root, unshare, ip)" >&2; exit 2; }
exe="$build/Brimlet.app/Contents/bin/brimlet"
peer="$build/tests/tools/cast_peer"
runs="${RUNS:-3}" settle="${SETTLE:-12}" sample="${SAMPLE:-20}"
command -v chromium >/dev/null || { echo "no chromium (apt-get install chromium)" >&2; exit 2; }

measure_scratch
# Two X servers: A, where the side measured runs; B, the other end's.
Xvfb :61 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
Xvfb :62 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 2
A=:61 B=:62
# A desktop on A: a window manager (the island takes the keys of its code
# field from it) and a compositor, for the see-through island.
DISPLAY=$A openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
DISPLAY=$A xcompmgr >/dev/null 2>&1 &
pids+=($!)

# The cast service of the page: one session per code, the broadcaster's
# offer numbered by epoch, one watcher's answer to each.
mkdir -p "$scratch/site"
cp "$root/tests/party/cast/brimlet-cast-bridge.html" "$scratch/site/"
# For Chromium: the same page, its messages shown in the title, told by its
# address to join a code or to host at the first click.
sed 's|<script>|<script>window.webkit = {messageHandlers: {veyCast: {postMessage: (m) => { document.title = JSON.stringify(m); }}}};\naddEventListener("load", () => { const h = location.hash.slice(1); if (h.startsWith("join:")) veyCast.join(h.slice(5)); if (h === "host") addEventListener("click", () => veyCast.host(), {once: true}); });\n</script><script>|' \
  "$root/tests/party/cast/brimlet-cast-bridge.html" >"$scratch/site/chromium.html"
python3 - "$scratch/site" "$scratch/port" <<'PY' &
import http.server, json, sys, urllib.parse
site, portfile = sys.argv[1], sys.argv[2]
sessions, made = {}, [0]
class H(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k): super().__init__(*a, directory=site, **k)
    def log_message(self, *a): pass
    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data))); self.end_headers(); self.wfile.write(data)
    def q(self):
        u = urllib.parse.urlparse(self.path)
        return u.path, {k: v[0] for k, v in urllib.parse.parse_qs(u.query).items()}
    def live(self, p):
        s = sessions.get(p.get("code", ""))
        return s if s and not s["ended"] else None
    def do_GET(self):
        path, p = self.q()
        if path == "/cast/offer":
            s = self.live(p)
            if not s: return self.reply(404, {})
            if s["answer"] or s["left"]: return self.reply(200, {"sdp": None})
            return self.reply(200, {"sdp": s["offer"], "epoch": s["epoch"]})
        if path == "/cast/answer":
            s = self.live(p)
            if not s or int(p.get("epoch", 0)) != s["epoch"]: return self.reply(404, {})
            return self.reply(200, {"sdp": s["answer"] or None, "left": s["left"]})
        if path == "/cast/state": return self.reply(200, {"ended": self.live(p) is None})
        if path == "/cast/sessions":
            return self.reply(200, {c: bool(s["answer"]) for c, s in sessions.items() if not s["ended"]})
        return super().do_GET()
    def do_POST(self):
        path, p = self.q()
        body = self.rfile.read(int(self.headers.get("Content-Length", 0) or 0)).decode()
        if path == "/cast/offer":
            code = p.get("code", "")
            if not code:
                made[0] += 1; code = "K4T9Q%d" % made[0]
                sessions[code] = {"epoch": 0, "offer": "", "answer": "", "left": False, "ended": False}
            s = self.live({"code": code})
            if not s: return self.reply(404, {})
            s.update(epoch=s["epoch"] + 1, offer=body, answer="", left=False)
            return self.reply(200, {"code": code, "epoch": s["epoch"]})
        if path == "/cast/answer":
            s = self.live(p)
            if not s or int(p.get("epoch", 0)) != s["epoch"]: return self.reply(404, {})
            s["answer"] = body; return self.reply(200, {})
        if path == "/cast/end":
            s = self.live(p)
            if not s: return self.reply(404, {})
            if p.get("role") == "host": s["ended"] = True
            else: s["answer"] = ""; s["left"] = True
            return self.reply(200, {})
        self.reply(404, {})
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
open(portfile, "w").write(str(server.server_address[1]))
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 1 100); do [ -s "$scratch/port" ] && break; sleep 0.1; done
site="http://127.0.0.1:$(cat "$scratch/port")"
# Codes whose watcher answered ("connected"), and all codes.
answered() { curl -s "$site/cast/sessions" | python3 -c 'import json,sys; print(" ".join(c for c, a in json.load(sys.stdin).items() if a))'; }
codes() { curl -s "$site/cast/sessions" | python3 -c 'import json,sys; print(" ".join(json.load(sys.stdin)))'; }

uss() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
cputicks() { local t=0 p; for p in $(tree "$1"); do t=$((t + $(ticks "$p"))); done; echo "$t"; }
ussall() { local m=0 p; for p in $(tree "$1"); do m=$((m + $(uss "$p"))); done; echo "$m"; }
# sample PID: "CPU% USS-MiB" of the process and its descendants over SAMPLE seconds.
# With BREAKDOWN=1, also one line per process on stderr: CPU %, USS MiB and
# its name (the engine's processes by their --type).
sample() {
  local t0 t1 p
  local -A before=()
  t0=$(cputicks "$1")
  for p in $(tree "$1"); do before[$p]=$(ticks "$p"); done
  sleep "$sample"
  t1=$(cputicks "$1")
  if [ -n "${BREAKDOWN:-}" ]; then
    for p in $(tree "$1"); do
      local name
      name=$(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | grep -o -- '--type=[a-z-]*' | head -1 || true)
      name="$(cat /proc/"$p"/comm 2>/dev/null) ${name#--type=}"
      awk -v d=$(($(ticks "$p") - ${before[$p]:-0})) -v hz="$hz" -v s="$sample" -v m="$(uss "$p")" -v n="$name" -v p="$p" \
        'BEGIN { printf "  %6.1f %7.1f  %s (%s)\n", 100 * d / hz / s, m / 1024, n, p }' >&2
    done
  fi
  awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$sample" -v m="$(ussall "$1")" 'BEGIN { printf "%.1f %.1f\n", 100 * d / hz / s, m / 1024 }'
}
until_() { local limit="$1"; shift; for ((i = 0; i < limit * 5; i++)); do "$@" && return 0; sleep 0.2; done; return 1; }

# The other end: cast_peer on B, driven through a pipe.
peer_start() {
  local peererr="${SHOTS:+$SHOTS/peer.err}"
  peererr="${peererr:-/dev/null}"
  rm -f "$scratch/peer.in" "$scratch/peer.out"
  mkfifo "$scratch/peer.in"
  DISPLAY=$B DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 BRIMLET_WEBHOST="$build/Brimlet.app/Contents/bin/brimlet-webhost" "$peer" "$site/" 1075 608 <"$scratch/peer.in" >"$scratch/peer.out" 2>>"$peererr" &
  peerpid=$!
  pids+=("$peerpid")
  exec 7>"$scratch/peer.in"
  until_ 60 grep -q '^up' "$scratch/peer.out"
}
peer_stop() {
  exec 7>&- || true
  kill "$peerpid" 2>/dev/null || true
  wait "$peerpid" 2>/dev/null || true
}
# B's screen: still (a plain desktop) or with a clock that moves every second.
screen_b() {
  DISPLAY=$B xsetroot -solid '#3060a0'
  if [ "$1" = clock ]; then
    DISPLAY=$B xclock -digital -strftime '%T' -update 1 -geometry 640x120+320+340 -face 'DejaVu Sans Mono-48' >/dev/null 2>&1 &
    clock=$!
  fi
}
screen_b_done() { [ -n "${clock:-}" ] && kill "$clock" 2>/dev/null || true; clock=""; }

program_start() {
  mkdir -p "$scratch/config"
  # The camera a test pattern: without one the permission page would show.
  echo "{\"vey.system.castURL\": \"$site\", \"vey.camera.source\": \"test:smpte\"}" >"$scratch/config/defaults.json"
  # In a session bus of its own, the desktop's accessibility switch on (so no
  # permission page shows).
  DISPLAY=$A BRIMLET_CONFIG_DIR="$scratch/config" XDG_DATA_HOME="$scratch/data" dbus-run-session -- bash -c \
    'gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.freedesktop.DBus.Properties.Set \
       org.a11y.Status IsEnabled "<true>" >/dev/null 2>&1; exec "$0"' "$exe" >"$scratch/program.out" 2>"$scratch/program.err" &
  app=$!
  pids+=("$app")
  until_ 120 bash -c "DISPLAY=$A xwininfo -name Brimlet 2>/dev/null | grep -q IsViewable"
  sleep 3
  DISPLAY=$A xdotool mousemove 640 10; sleep 1.5
  DISPLAY=$A xdotool mousemove 817 24 click 1; sleep 2
}
# The program's own process: the child of dbus-run-session.
program_pid() { pgrep -P "$app" -x brimlet | head -1; }
# The program goes first (its web host with it), then its bus.
program_stop() {
  local p
  p=$(program_pid || true)
  if [ -n "$p" ]; then
    kill "$p" 2>/dev/null || true
    until_ 10 bash -c "! kill -0 $p 2>/dev/null" || kill -9 "$p" 2>/dev/null || true
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

chromium_start() {
  rm -rf "$scratch/chromium"
  # --test-type: no bar about --no-sandbox over the page, which would leave it
  # less room than the theater has.
  DISPLAY=$A chromium --user-data-dir="$scratch/chromium" --no-sandbox --test-type --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --autoplay-policy=no-user-gesture-required \
    --auto-select-desktop-capture-source="Entire screen" --window-position=0,0 --window-size=1075,608 \
    --app="$site/chromium.html#$1" >/dev/null 2>&1 &
  chrome=$!
  pids+=("$chrome")
  until_ 60 bash -c "DISPLAY=$A xdotool search --onlyvisible --class chromium >/dev/null"
}
chromium_stop() { kill "$chrome" 2>/dev/null || true; wait "$chrome" 2>/dev/null || true; }

# one SIDE CASE: one run's "CPU USS", or "failed".
one() {
  local side="$1" case="$2" code pid
  clock=""
  case "$case" in
    watch-*)
      screen_b "${case#watch-}"
      peer_start
      echo host >&7
      until_ 60 grep -q '^code .' "$scratch/peer.out" || { echo failed; [ -n "${SHOTS:-}" ] && cp "$scratch/peer.out" "$SHOTS/peer.out"; peer_stop; screen_b_done; return; }
      code=$(grep '^code .' "$scratch/peer.out" | tail -1 | cut -d' ' -f2)
      if [ "$side" = program ]; then
        program_start
        # The watch box's code field, then the theater button once the video shows.
        DISPLAY=$A xdotool mousemove 755 124 click 1 sleep 0.5 type --delay 80 "$code"
        until_ 60 bash -c "[ -n \"\$(curl -s $site/cast/sessions | grep -o '\"$code\": true')\" ]" || true
        sleep 4
        if [ "$case" = watch-closed ]; then
          # The pointer leaves: the island closes, the watch goes on unseen.
          DISPLAY=$A xdotool mousemove 640 780
        else
          DISPLAY=$A xdotool mousemove 813 29 click 1
          sleep 2
          DISPLAY=$A xdotool mousemove 640 300
        fi
        pid=$(program_pid)
      else
        chromium_start "join:$code"
        until_ 60 bash -c "[ -n \"\$(curl -s $site/cast/sessions | grep -o '\"$code\": true')\" ]" || true
        pid=$chrome
      fi
      ;;
    broadcast)
      DISPLAY=$A xsetroot -solid '#3060a0'
      peer_start
      if [ "$side" = program ]; then
        program_start
        DISPLAY=$A xdotool mousemove 525 120 click 1
        pid=$(program_pid)
      else
        chromium_start host
        DISPLAY=$A xdotool mousemove 500 300 click 1
        pid=$chrome
      fi
      until_ 60 bash -c "[ -n \"\$(curl -s $site/cast/sessions | python3 -c 'import json,sys; print(*json.load(sys.stdin))')\" ]" || true
      code=$(codes | awk '{print $NF}')
      [ "$side" = program ] && DISPLAY=$A xdotool mousemove 640 700
      [ -n "$code" ] && echo "join $code" >&7
      until_ 60 bash -c "[ -n \"\$(curl -s $site/cast/sessions | grep -o '\"$code\": true')\" ]" || true
      ;;
  esac
  sleep "$settle"
  [ -n "${BREAKDOWN:-}" ] && echo "$side $case:" >&2
  if [ -n "$(answered)" ] && [ -n "${pid:-}" ]; then sample "$pid"; else echo failed; fi
  if [ -n "${SHOTS:-}" ]; then DISPLAY=$A import -window root "$SHOTS/cast-$side-$case.png" 2>/dev/null || true; fi
  if [ "$side" = program ]; then program_stop; else chromium_stop; fi
  peer_stop
  screen_b_done
  # A new service state for the next run.
  curl -s -X POST "$site/cast/end?code=$code&role=host" >/dev/null || true
  sleep 2
}

median() { sort -n | awk '{a[NR] = $1} END { if (NR == 0) print "-"; else print a[int((NR + 1) / 2)] }'; }
printf '%-9s %-12s %8s %8s   %s\n' side case "CPU %" "USS MiB" runs
for side in program chromium; do
  [ -n "${ONLY:-}" ] && [ "$ONLY" = a ] && [ "$side" = chromium ] && continue
  [ -n "${ONLY:-}" ] && [ "$ONLY" = b ] && [ "$side" = program ] && continue
  for case in ${CASES:-watch-still watch-clock broadcast}; do
    [ "$side" = chromium ] && [ "$case" = watch-closed ] && continue
    results=()
    for _ in $(seq 1 "$runs"); do results+=("$(one "$side" "$case")"); done
    cpu=$(printf '%s\n' "${results[@]}" | awk '$1 != "failed" {print $1}' | median)
    mem=$(printf '%s\n' "${results[@]}" | awk '$1 != "failed" {print $2}' | median)
    printf '%-9s %-12s %8s %8s   %s\n' "$side" "$case" "$cpu" "$mem" "$(IFS='|'; echo "${results[*]}")"
  done
done
