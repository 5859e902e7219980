#!/usr/bin/env bash
# Measures what a screen cast costs the machine, in the program and in
# Debian's Chromium side by side, on the same cast page (the fixture page of
# the tests, tests/party/cast/brimlet-cast-bridge.html, which samples no
# canvas): CPU (% of one core) and private memory (USS, MiB) of all the
# processes of the side measured, and the frame rate the watching end
# decodes over the same window (the cost follows it), medians of RUNS runs
# (default 3), for
#   watch-still   watching a broadcast of a still 1280 x 800 screen (a plain
#                 blue desktop),
#   watch-clock   the same screen with a clock that moves every second,
#   broadcast     broadcasting this still screen to one watcher.
# The program watches in the theater view; Chromium watches in a window of
# the theater's size. The other end of each cast is tools/cast_peer (the
# cast bridge over brimlet-webhost) on a second X server.
#
# The session the measured side runs in (SESSION):
#   x11   (default) an Xvfb screen with a window manager and a compositor;
#         the sides are program (the program as the environment says: its
#         web host's window embedded, unless BRIMLET_WEBHOST_FRAMES=1),
#         frames (the program, its web host drawing into shared memory) and
#         chromium;
#   sway  a headless sway of the same size (with XWayland), started as the
#         user brimlet-sway when run as root (sway refuses root), driven by
#         the tests' virtual pointer and keyboard; the sides are layer-shell
#         (the program's own path there: its web host draws into shared
#         memory), xwayland (the program forced through XWayland, its web
#         host's window embedded there) and chromium (a Wayland client,
#         --ozone-platform=wayland). Broadcasting is not to be had there
#         (no portal in Debian 12's Qt WebEngine): its cases are the watches.
#
# Usage: scripts/measure-cast-watch.sh [BUILD]
#   BUILD a release build folder (default build/release, configured and its
#   brimlet, brimlet-webhost, cast_peer, xshot, vpointer and vkeyboard built
#   when missing). Needs root (a private network with a veth pair: WebRTC
#   gathers no address on the loopback alone); scripts/packages.txt lists the
#   packages it runs.
#   RUNS=N, SETTLE=seconds before sampling (default 12), SAMPLE=seconds
#   sampled (default 20), SIDES=the sides to run (default all of the
#   session's but frames), ONLY=a|b to run only the program's sides (a) or
#   Chromium (b), SHOTS=a folder for a screenshot of screen A in each run,
#   BREAKDOWN=1 for each run's figures per process on stderr (they add up
#   to the run's total: every process is read at the window's start and end),
#   CASES=the cases to run (default the three above, in that order, the
#   watches alone under sway), among them watch-closed (the program only):
#   the still screen watched with the island closed, which should cost next
#   to nothing.
# All runs share one cast service, as the sessions of a day would: RUNS=11
# CASES=watch-still ONLY=a watches eleven sessions in one sitting. The
# sides take turns run after run (case after case), so that the figures set
# side by side come from the same stretch of the sitting.
# Prints one line per side and case: the medians of CPU %, USS MiB and the
# frames per second decoded by the watching end; the CPU of the run whose
# total is the median, split into the side's main process (the program, or
# Chromium's browser), the web host (brimlet-webhost), the engine's
# renderers and its other processes (GPU, utility, zygote); the display
# server's CPU over the same window (Xvfb, the window manager and the
# compositor, or sway with its XWayland), counted apart from the side's;
# the machine's load average (1 min) and the cores busy over the window
# (everything on the machine, this side included), medians; how the web
# host drew (embedded, frames, - for Chromium); and the runs
# ("CPU/USS/fps@load" or "failed"). Then how many runs failed, and exits 1
# when any did.
# Other work on the machine shows in the figures: run it on a quiet one.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"

build="${1:-$root/build/release}"
if [ -z "${MEASURE_CAST_WATCH_NET:-}" ]; then
  if [ ! -x "$build/tests/tools/cast_peer" ] || [ ! -x "$build/tests/tools/xshot" ] ||
    [ ! -x "$build/tests/tools/vpointer" ] || [ ! -x "$build/tests/tools/vkeyboard" ] ||
    [ ! -x "$build/Brimlet.app/Contents/bin/brimlet-webhost" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=ON >/dev/null
    cmake --build "$build" --target brimlet brimlet-webhost cast_peer xshot vpointer vkeyboard -- -j3 >/dev/null
  fi
  exec env MEASURE_CAST_WATCH_NET=1 "$root/tests/support/with-lan.sh" "$0" "$build"
fi
[ "${BRIMLET_TEST_LAN:-}" = veth ] || { echo "no private network with a veth pair (root, unshare, ip)" >&2; exit 2; }
exe="$build/Brimlet.app/Contents/bin/brimlet"
peer="$build/tests/tools/cast_peer"
xshot="$build/tests/tools/xshot"
runs="${RUNS:-3}" settle="${SETTLE:-12}" sample="${SAMPLE:-20}"
command -v chromium >/dev/null || { echo "no chromium (apt-get install chromium)" >&2; exit 2; }
session="${SESSION:-x11}"
case "$session" in
  x11) sides="${SIDES:-program chromium}" cases="${CASES:-watch-still watch-clock broadcast}" ;;
  sway) sides="${SIDES:-layer-shell xwayland chromium}" cases="${CASES:-watch-still watch-clock}" ;;
  *) echo "SESSION is x11 or sway" >&2; exit 2 ;;
esac
for side in $sides; do
  case "$session:$side" in
    *:chromium | x11:program | x11:frames | sway:layer-shell | sway:xwayland) ;;
    *) echo "no side $side in a $session session" >&2; exit 2 ;;
  esac
done

measure_scratch
# Two X servers, on display numbers they find free: A, where the side
# measured runs; B, the other end's. -noreset: a server whose last client
# leaves (xsetroot) would otherwise reset its screen to black.
xvfb() {
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp -noreset 9>"$scratch/display.$1" >/dev/null 2>&1 &
  pids+=($!)
  until_ 30 test -s "$scratch/display.$1" || { echo "no Xvfb" >&2; exit 2; }
  printf -v "$1" ':%s' "$(head -1 "$scratch/display.$1")"
}
until_() { local limit="$1"; shift; for ((i = 0; i < limit * 5; i++)); do "$@" && return 0; sleep 0.2; done; return 1; }
xvfb B
# Screen A, where the side measured runs, and its display server's
# processes (server), whose CPU is told apart.
if [ "$session" = x11 ]; then
  xvfb A
  server=("${pids[-1]}")
  # A desktop: a window manager (the island takes the keys of its code
  # field from it) and a compositor, for the see-through island.
  DISPLAY=$A openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  server+=($!)
  DISPLAY=$A xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  server+=($!)
else
  measure_sway_start 1280 800 '#707070' \
    'for_window [app_id="^[Cc]hrom"] floating enable, resize set 1075 608, move position 0 0' || exit 2
  A=$sway_x11
  server=("${sway_all[@]}")
  measure_sway_device pointer "$build/tests/tools/vpointer" 1280 800 || { echo "no virtual pointer" >&2; exit 2; }
  measure_sway_device keyboard "$build/tests/tools/vkeyboard" || { echo "no virtual keyboard" >&2; exit 2; }
fi
# The pointer and the keys on screen A.
pointer_move() {
  if [ "$session" = x11 ]; then DISPLAY=$A xdotool mousemove "$1" "$2"; else measure_sway_say pointer move "$1" "$2"; fi
}
pointer_click() {
  if [ "$session" = x11 ]; then DISPLAY=$A xdotool mousemove "$1" "$2" click 1; else measure_sway_say pointer click "$1" "$2"; fi
}
# type_keys TEXT: letters and digits (letters as their keys give them, in
# lower case).
type_keys() {
  if [ "$session" = x11 ]; then DISPLAY=$A xdotool type --delay 80 "$1"; return; fi
  local c
  for ((k = 0; k < ${#1}; k++)); do
    c="${1:k:1}"
    measure_sway_say keyboard key "${c,,}"
    sleep 0.08
  done
}
press_key() {
  if [ "$session" = x11 ]; then DISPLAY=$A xdotool key "$1"; else measure_sway_say keyboard key "$1"; fi
}
# A screenshot of screen A.
shot_a() {
  if [ "$session" = x11 ]; then DISPLAY=$A "$xshot" "$1"; else measure_sway_client grim "$1"; fi
}

# The cast pages: the fixture page, with a counter of the video frames it
# decodes and encodes (it reports them to /frames every second); for
# Chromium the same page, its messages shown in the title, told by its
# address to join a code or to host at the first click, and saying when its
# click listener is in place (/chromium/armed).
mkdir -p "$scratch/site"
python3 - "$root/tests/party/cast/brimlet-cast-bridge.html" "$scratch/site" <<'PY'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
frames = """<script>
(() => {
  const Native = window.RTCPeerConnection;
  const open = new Map();  // connection -> its last counts
  let gone = {decoded: 0, encoded: 0};
  window.RTCPeerConnection = function (...args) {
    const pc = new Native(...args);
    open.set(pc, {decoded: 0, encoded: 0});
    return pc;
  };
  window.RTCPeerConnection.prototype = Native.prototype;
  const page = Math.random().toString(36).slice(2);
  setInterval(async () => {
    for (const [pc, last] of [...open]) {
      if (pc.connectionState === "closed") {
        gone = {decoded: gone.decoded + last.decoded, encoded: gone.encoded + last.encoded};
        open.delete(pc);
        continue;
      }
      const now = {decoded: 0, encoded: 0};
      try {
        (await pc.getStats()).forEach((r) => {
          if (r.kind !== "video") return;
          if (r.type === "inbound-rtp") now.decoded += r.framesDecoded || 0;
          if (r.type === "outbound-rtp") now.encoded += r.framesEncoded || 0;
        });
        open.set(pc, now);
      } catch (e) {}
    }
    let decoded = gone.decoded, encoded = gone.encoded;
    for (const c of open.values()) { decoded += c.decoded; encoded += c.encoded; }
    fetch("/frames?page=" + page, {method: "POST", body: JSON.stringify({decoded, encoded, at: performance.now()})})
      .catch(() => {});
  }, 1000);
})();
</script>
"""
chromium = """<script>
window.webkit = {messageHandlers: {veyCast: {postMessage: (m) => { document.title = JSON.stringify(m); }}}};
addEventListener("load", () => {
  const h = location.hash.slice(1);
  if (h.startsWith("join:")) veyCast.join(h.slice(5));
  if (h === "host") {
    addEventListener("click", () => veyCast.host(), {once: true});
    fetch("/chromium/armed", {method: "POST"});
  }
});
</script>
"""
at = page.index("<script>")
open(sys.argv[2] + "/brimlet-cast-bridge.html", "w", encoding="utf-8").write(page[:at] + frames + page[at:])
open(sys.argv[2] + "/chromium.html", "w", encoding="utf-8").write(page[:at] + frames + chromium + page[at:])
PY
# The cast service of the page: one session per code, codes made as the
# program makes them (six characters of A to Z and 0 to 9), the
# broadcaster's offer numbered by epoch, one watcher's answer to each.
python3 - "$scratch/site" "$scratch/port" <<'PY' &
import http.server, json, secrets, sys, urllib.parse
site, portfile = sys.argv[1], sys.argv[2]
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
sessions, frames, armed = {}, {}, [False]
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
        if path == "/frames": return self.reply(200, frames)
        if path == "/chromium/armed": return self.reply(200, {"armed": armed[0]})
        return super().do_GET()
    def do_POST(self):
        path, p = self.q()
        body = self.rfile.read(min(int(self.headers.get("Content-Length", 0) or 0), 1 << 20)).decode()
        if path == "/cast/offer":
            code = p.get("code", "")
            if not code:
                code = "".join(secrets.choice(ALPHABET) for _ in range(6))
                while code in sessions: code = "".join(secrets.choice(ALPHABET) for _ in range(6))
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
        if path == "/frames":
            page = p.get("page", "")
            if page and (page in frames or len(frames) < 64):
                try: frames[page] = {k: float(v) for k, v in json.loads(body).items() if k in ("decoded", "encoded", "at")}
                except (ValueError, AttributeError, TypeError): pass
            return self.reply(200, {})
        if path == "/chromium/armed": armed[0] = True; return self.reply(200, {})
        if path == "/run/reset": frames.clear(); armed[0] = False; return self.reply(200, {})
        self.reply(404, {})
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
open(portfile, "w").write(str(server.server_address[1]))
server.serve_forever()
PY
pids+=($!)
until_ 20 test -s "$scratch/port"
site="http://127.0.0.1:$(cat "$scratch/port")"
# Whether code's watcher answered; all codes, the newest last.
answered() { curl -s "$site/cast/sessions" | python3 -c 'import json,sys; sys.exit(0 if json.load(sys.stdin).get(sys.argv[1]) else 1)' "$1"; }
codes() { curl -s "$site/cast/sessions" | python3 -c 'import json,sys; print(" ".join(json.load(sys.stdin)))'; }
codes_changed() { [ "$(codes)" != "$1" ]; }
# Whether a page of this run decodes the cast's video: its watcher has it.
decoding() { curl -s "$site/frames" | python3 -c 'import json,sys; sys.exit(0 if any(f.get("decoded", 0) > 0 for f in json.load(sys.stdin).values()) else 1)'; }
armed() { curl -s "$site/chromium/armed" | grep -q '"armed": true'; }

# sample PID: "CPU% USS-MiB fps main host renderer other server load busy
# host-mode" of the process and its descendants over SAMPLE seconds, fps the
# frames decoded per second by the watching page; main to other the CPU %
# split by process (the process itself, brimlet-webhost, the engine's
# renderers, the rest), server that of the display server's processes
# (server) and their descendants, load the load average (1 min) at the
# window's end, busy the cores the whole machine kept busy over the window,
# host-mode how the web host draws (embedded, frames, or - with none).
# Every process of the tree is read at the window's start and at its end;
# the total is the sum of the parts. One that was born in the window counts
# from its birth; one that ended in it is left out (its time since the start
# cannot be read) and named with BREAKDOWN=1, which prints one line per
# process on stderr: CPU %, USS MiB and its name (the engine's processes by
# their --type).
sample() {
  python3 - "$1" "$sample" "$hz" "$site" "${server[@]}" <<'PY'
import json, os, sys, time, urllib.request
root, window, hz, site = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
servers = [int(p) for p in sys.argv[5:]]
def tree(pid):
    out = [pid]
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                for c in f.read().split(): out += tree(int(c))
    except OSError: pass
    return out
def stat(pid):
    # The fields after the name, which may hold spaces and parentheses.
    try:
        with open(f"/proc/{pid}/stat") as f: rest = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError): return None
    return (pid, int(rest[19])), int(rest[11]) + int(rest[12])  # (pid, start time), utime + stime
def snapshot(roots):
    out = {}
    for p in {q for r in roots for q in tree(r)}:
        s = stat(p)
        if s: out[s[0]] = s[1]
    return out
def frames():
    try:
        with urllib.request.urlopen(site + "/frames", timeout=5) as r: return json.load(r)
    except (OSError, ValueError): return {}
def uss(pid):
    kib = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")): kib += int(line.split()[1])
    except OSError: pass
    return kib
def name(pid):
    try:
        comm = open(f"/proc/{pid}/comm").read().strip()
        # Chromium's processes rewrite their command line as one string.
        kind = [a[7:] for a in open(f"/proc/{pid}/cmdline").read().replace("\0", " ").split() if a.startswith("--type=")]
    except OSError: return "?"
    return comm + (" " + kind[0] if kind else "")
def role(pid):
    if pid == root: return "main"
    n = name(pid)
    if n.startswith("brimlet-webhost"): return "host"
    return "renderer" if n.endswith(" renderer") else "other"
def host_mode(pids):
    # The host draws into memory on Qt's offscreen platform.
    for p in pids:
        if name(p).startswith("brimlet-webhost"):
            try: env = open(f"/proc/{p}/environ", "rb").read().split(b"\0")
            except OSError: return "?"
            return "frames" if b"QT_QPA_PLATFORM=offscreen" in env else "embedded"
    return "-"
def busy():
    # The machine's busy and all clock ticks, all cores together.
    with open("/proc/stat") as f: t = [int(v) for v in f.readline().split()[1:9]]
    return sum(t) - t[3] - t[4], sum(t)
f0 = frames(); t0 = time.monotonic(); b0 = busy(); s0 = snapshot([root]); v0 = snapshot(servers)
time.sleep(window)
s1 = snapshot([root]); v1 = snapshot(servers); b1 = busy(); t1 = time.monotonic(); f1 = frames()
if not any(k[0] == root for k in s0) or not any(k[0] == root for k in s1):
    print("failed"); sys.exit()
seconds = t1 - t0
parts = {k: t - s0.get(k, 0) for k, t in s1.items()}
memory = {k: uss(k[0]) for k in s1}
fps = 0.0
for page, end in f1.items():
    start = f0.get(page)
    if start and end["at"] > start["at"]: fps += (end["decoded"] - start["decoded"]) * 1000 / (end["at"] - start["at"])
if os.environ.get("BREAKDOWN"):
    for k, d in parts.items():
        born = "" if k in s0 else ", born in the window"
        print(f"  {100 * d / hz / seconds:6.1f} {memory[k] / 1024:7.1f}  {name(k[0])} ({k[0]}{born})", file=sys.stderr)
    for k in s0.keys() - s1.keys(): print(f"       -       -  ({k[0]}, ended in the window)", file=sys.stderr)
    print(f"  {100 * sum(parts.values()) / hz / seconds:6.1f} {sum(memory.values()) / 1024:7.1f}  in all, over {seconds:.1f} s, {fps:.1f} frames/s decoded", file=sys.stderr)
share = lambda ticks: 100 * ticks / hz / seconds
split = {r: share(sum(d for k, d in parts.items() if role(k[0]) == r)) for r in ("main", "host", "renderer", "other")}
server = share(sum(t - v0.get(k, 0) for k, t in v1.items()))
load = open("/proc/loadavg").read().split()[0]
cores = os.cpu_count() * (b1[0] - b0[0]) / max(1, b1[1] - b0[1])
print(f"{share(sum(parts.values())):.1f} {sum(memory.values()) / 1024:.1f} {fps:.1f}", " ".join(f"{v:.1f}" for v in split.values()),
      f"{server:.1f} {load} {cores:.1f} {host_mode([k[0] for k in s1])}")
PY
}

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

# program_start SIDE: the program on screen A as SIDE asks, its island open
# on the cast tab.
program_start() {
  local how=()
  case "$1" in
    frames) how=(BRIMLET_WEBHOST_FRAMES=1) ;;
    layer-shell) how=("${sway_env[@]}") ;;
    xwayland) how=("${sway_env[@]}" BRIMLET_WINDOW_PATH=xwayland) ;;
  esac
  mkdir -p "$scratch/config"
  # The camera a test pattern: without one the permission page would show.
  echo "{\"vey.system.castURL\": \"$site\", \"vey.camera.source\": \"test:smpte\"}" >"$scratch/config/defaults.json"
  # In a session bus of its own, the desktop's accessibility switch on (so no
  # permission page shows).
  env DISPLAY="$A" "${how[@]}" BRIMLET_CONFIG_DIR="$scratch/config" XDG_DATA_HOME="$scratch/data" dbus-run-session -- bash -c \
    'gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.freedesktop.DBus.Properties.Set \
       org.a11y.Status IsEnabled "<true>" >/dev/null 2>&1; exec "$0"' "$exe" >"$scratch/program.out" 2>"$scratch/program.err" &
  app=$!
  pids+=("$app")
  if [ "$session" = x11 ]; then
    until_ 120 bash -c "DISPLAY=$A xwininfo -name Brimlet 2>/dev/null | grep -q IsViewable"
    sleep 3
    pointer_move 640 10
  else
    # At rest in a Wayland session the island shows nothing: up once its
    # launch is over (its local server answers).
    until_ 120 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" http://127.0.0.1:8081/)" = 200 ]'
    sleep 3
    # Into the hot zone at the top centre from below it.
    pointer_move 640 300
    pointer_move 640 0
  fi
  sleep 1.5
  pointer_click 817 24
  sleep 2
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
  # On sway a Wayland client, its window floating at the same place and size
  # (sway's configuration says so).
  local how=(DISPLAY="$A") platform=()
  [ "$session" = sway ] && how=("${sway_env[@]}") platform=(--ozone-platform=wayland)
  # --test-type: no bar about --no-sandbox over the page, which would leave it
  # less room than the theater has.
  env "${how[@]}" chromium "${platform[@]}" --user-data-dir="$scratch/chromium" --no-sandbox --test-type --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --autoplay-policy=no-user-gesture-required \
    --auto-select-desktop-capture-source="Entire screen" --window-position=0,0 --window-size=1075,608 \
    --app="$site/chromium.html#$1" >/dev/null 2>"$scratch/chromium.err" &
  chrome=$!
  pids+=("$chrome")
  if [ "$session" = x11 ]; then
    until_ 60 bash -c "DISPLAY=$A xdotool search --onlyvisible --class chromium >/dev/null"
  else
    until_ 60 chromium_shown
  fi
}
chromium_shown() { measure_sway_client swaymsg -t get_tree | grep -q '"app_id": "[Cc]hrom'; }
chromium_stop() { kill "$chrome" 2>/dev/null || true; wait "$chrome" 2>/dev/null || true; }

# join CODE: the code typed into the watch box's code field; true once its
# watcher answered. Under sway typed again, the field emptied first, while
# the keys went elsewhere (the compositor handing the keyboard over).
join() {
  if [ "$session" = x11 ]; then
    pointer_click 755 124
    sleep 0.5
    type_keys "$1"
    until_ 60 answered "$1"
    return
  fi
  for _ in 1 2 3 4; do
    pointer_click 755 124
    sleep 0.5
    for _ in 1 2 3 4 5 6 7 8; do press_key BackSpace; done
    type_keys "$1"
    until_ 15 answered "$1" && return 0
  done
  return 1
}

# one SIDE CASE: one run's figures (see sample), or "failed" when its
# watcher never answered or never decoded a frame.
one() {
  local side="$1" case="$2" code="" pid=""
  clock=""
  curl -s -X POST "$site/run/reset" >/dev/null
  case "$case" in
    watch-*)
      screen_b "${case#watch-}"
      peer_start
      echo host >&7
      until_ 60 grep -q '^code .' "$scratch/peer.out" || { echo failed; [ -n "${SHOTS:-}" ] && cp "$scratch/peer.out" "$SHOTS/peer.out"; peer_stop; screen_b_done; return; }
      code=$(grep '^code .' "$scratch/peer.out" | tail -1 | cut -d' ' -f2)
      if [ "$side" != chromium ]; then
        program_start "$side"
        # The watch box's code field, then the theater button once the video shows.
        join "$code" && until_ 60 decoding || true
        sleep 2
        if [ "$case" = watch-closed ]; then
          # The pointer leaves: the island closes, the watch goes on unseen.
          pointer_move 640 780
        else
          pointer_click 813 29
          sleep 2
          pointer_move 640 300
        fi
        pid=$(program_pid)
      else
        chromium_start "join:$code"
        until_ 60 answered "$code" && until_ 60 decoding || true
        pid=$chrome
      fi
      ;;
    broadcast)
      [ "$session" = x11 ] && DISPLAY=$A xsetroot -solid '#3060a0'
      peer_start
      local before
      before=$(codes)
      if [ "$side" != chromium ]; then
        program_start "$side"
        pointer_click 525 120
        pid=$(program_pid)
      else
        chromium_start host
        # Its click listener first: a click before it would start nothing.
        until_ 60 armed && pointer_click 500 300
        pid=$chrome
      fi
      until_ 60 codes_changed "$before" || true
      code=$(codes | awk '{print $NF}')
      [ "$side" != chromium ] && pointer_move 640 700
      if [ -n "$code" ]; then
        echo "join $code" >&7
        until_ 60 answered "$code" && until_ 60 decoding || true
      fi
      ;;
  esac
  sleep "$settle"
  [ -n "${BREAKDOWN:-}" ] && echo "$session $side $case $code:" >&2
  if [ -n "$code" ] && answered "$code" && decoding && [ -n "$pid" ]; then sample "$pid"; else echo failed; fi
  if [ -n "${SHOTS:-}" ]; then shot_a "$SHOTS/cast-$session-$side-$case-$code.png" 2>/dev/null || true; fi
  if [ "$side" != chromium ]; then program_stop; else chromium_stop; fi
  peer_stop
  screen_b_done
  # A new service state for the next run.
  [ -z "$code" ] || curl -s -X POST "$site/cast/end?code=$code&role=host" >/dev/null || true
  sleep 2
}

median() { sort -n | awk '{a[NR] = $1} END { if (NR == 0) print "-"; else print a[int((NR + 1) / 2)] }'; }
# Whether SIDE runs CASE in this sitting.
wanted() {
  [ -n "${ONLY:-}" ] && [ "$ONLY" = a ] && [ "$1" = chromium ] && return 1
  [ -n "${ONLY:-}" ] && [ "$ONLY" = b ] && [ "$1" != chromium ] && return 1
  [ "$1" = chromium ] && [ "$2" = watch-closed ] && return 1
  return 0
}
# The sides take turns, run after run, so that each case's figures of every
# side come from the same stretch of the sitting (and of the machine's load).
declare -A results
for case in $cases; do
  for _ in $(seq 1 "$runs"); do
    for side in $sides; do
      wanted "$side" "$case" || continue
      results["$side $case"]+="$(one "$side" "$case")"$'\n'
    done
  done
done
row='%-11s %-12s %6s %8s %5s  %-22s %6s %5s %5s  %-8s  %s\n'
printf "$row" side case "CPU %" "USS MiB" fps "main/host/rend/other" server load busy host "runs (CPU/USS/fps@load)"
total=0 failed=0
for side in $sides; do
  for case in $cases; do
    wanted "$side" "$case" || continue
    all="${results["$side $case"]}"
    good() { printf '%s' "$all" | awk '$1 != "failed"'; }
    column() { good | awk -v n="$1" '{print $n}' | median; }
    # The split of the run whose total is the median: its parts add up.
    middle=$(good | sort -n -k1,1 | awk '{a[NR] = $0} END { if (NR) print a[int((NR + 1) / 2)] }')
    split=$(echo "$middle" | awk 'NF {print $4 "/" $5 "/" $6 "/" $7}')
    total=$((total + $(printf '%s' "$all" | grep -c '')))
    failed=$((failed + $(printf '%s' "$all" | grep -c '^failed$' || true)))
    printf "$row" "$side" "$case" "$(column 1)" "$(column 2)" "$(column 3)" "${split:--}" "$(column 8)" "$(column 9)" \
      "$(column 10)" "$(echo "$middle" | awk 'NF {print $11}')" \
      "$(printf '%s' "$all" | awk '{print $1 == "failed" ? $1 : $1 "/" $2 "/" $3 "@" $9}' | paste -sd' ')"
  done
done
if [ "$failed" -eq 0 ]; then
  echo "every watch answered and showed the video ($total runs, a $session session)"
else
  echo "$failed of $total runs failed: no watch answered, or no frame reached it"
  exit 1
fi
