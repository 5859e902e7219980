# The set-up the measuring scripts share; each sources it after `set -euo
# pipefail`:
#   . "$(dirname "${BASH_SOURCE[0]}")/measure-common.sh"
# It sets root (the checkout) and hz (clock ticks per second), and defines
# the helpers below. Nothing here runs at sourcing but those two.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
hz=$(getconf CLK_TCK)

# Runs the calling script again, with the same arguments, on a private Xvfb
# (the 1728 x 1117 screen the scripts' coordinates assume) unless it has a
# display already.
measure_private_display() {
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1728x1117x24 -nolisten tcp" "$0" "$@"
  fi
}

# The same for a private session bus (inside the display, so what the bus
# starts sees it).
measure_private_session() {
  measure_private_display "$@"
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$@"
  fi
}

# A scratch folder, and the processes started in the background (pids+=...),
# ended and removed when the script exits.
measure_scratch() {
  scratch="$(mktemp -d)"
  pids=()
  trap measure_cleanup EXIT
}
measure_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ "${#pids[@]}" -eq 0 ] || wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$scratch"
}

# A compositor, for the see-through island (call after measure_scratch).
measure_compositor() {
  xcompmgr &
  compositor=$!
  pids+=("$compositor")
}

# The desktop's accessibility switch on, so no permission page shows.
measure_accessibility_on() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.freedesktop.DBus.Properties.Set \
    org.a11y.Status IsEnabled "<true>" >/dev/null 2>&1 || true
}

# A process's CPU (user + system, in clock ticks) and proportional memory
# (kB); 0 once it has gone.
ticks() { awk '{print $14 + $15}' /proc/"$1"/stat 2>/dev/null || echo 0; }
pss() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }

# The process and its descendants.
tree() {
  local p="$1"
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}

# measure_program [EXE [TARGET...]]: sets exe to the program to measure: EXE,
# else build/release's, built first (with the TARGETs named) when missing.
measure_program() {
  exe="${1:-}"
  shift || true
  if [ -z "$exe" ]; then
    exe="$root/build/release/Brimlet.app/Contents/bin/brimlet"
    if [ ! -x "$exe" ]; then
      cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
      cmake --build "$root/build/release" --target brimlet "$@" -- -j3 >/dev/null
    fi
  fi
  [ -x "$exe" ] || { echo "no program at $exe" >&2; exit 2; }
}

# measure_island_black_at Y: whether the screen is the island's black at the
# top centre's x (864 on the 1728-wide screen) and height Y.
measure_island_black_at() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 864, int(sys.argv[1]), 1, 1)
px = shot.get_pixels()
sys.exit(0 if max(px[0], px[1], px[2]) < 16 else 1)
PY
}

eventually() {  # eventually SECONDS COMMAND...
  local limit_s="$1"
  shift
  for ((i = 0; i < limit_s * 5; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# measure_stand_in_pages: serves, in $scratch, stand-ins of the drop, cast and
# party pages that only say "ready", so that the hidden pages load and rest
# as they do when the services answer; sets site to their address and adds
# the server to pids.
measure_stand_in_pages() {
  mkdir -p "$scratch/site"
  for page in brimlet-bridge:vey brimlet-cast-bridge:veyCast brimlet-party-bridge:veyParty; do
    printf '<!doctype html><meta charset="utf-8"><script>window.webkit.messageHandlers.%s.postMessage({type: "ready"});</script>\n' \
      "${page#*:}" >"$scratch/site/${page%%:*}.html"
  done
  /usr/bin/python3 - "$scratch/site" "$scratch/port" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$scratch/port" ] && break; sleep 0.1; done
  site="http://127.0.0.1:$(cat "$scratch/port")"
}
