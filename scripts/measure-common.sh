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

# measure_sway_start W H COLOUR [CONFIG-LINE...]: a Wayland session as the
# tests have it (tests/support/SwayServer.h), in $scratch/sway (call after
# measure_scratch): a headless sway, software rendering, one W x H output of
# that colour, XWayland kept running, as the user brimlet-sway when run as
# root (sway refuses root; the user is made once on this machine), with the
# CONFIG-LINEs added to its configuration. Sets sway_pid (in pids),
# sway_all (sway and the programs it started: XWayland, the background,
# which it detaches from itself), sway_x11 (its XWayland display,
# which lets root in) and sway_env (what a session's programs find in their
# environment, NAME=VALUE words for env); returns 1 when it does not come up.
measure_sway_start() {
  local w="$1" h="$2" colour="$3" dir="$scratch/sway" uid gid wayland ipc
  shift 3
  uid=$(id -u) gid=$(id -g)
  local as=()
  if [ "$uid" = 0 ]; then
    id -u brimlet-sway >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin brimlet-sway
    uid=$(id -u brimlet-sway) gid=$(id -g brimlet-sway)
    as=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
    # sway's user passes through the scratch folder to its own.
    chmod 711 "$scratch"
  fi
  mkdir -p "$dir/run" "$dir/clients"
  chmod 755 "$dir"
  chmod 700 "$dir/run" "$dir/clients"
  chown "$uid:$gid" "$dir/run"
  {
    echo "output HEADLESS-1 mode ${w}x$h position 0 0 scale 1 bg $colour solid_color"
    echo "xwayland force"
    echo "default_border none"
    echo "focus_follows_mouse no"
    # Root's clients may use XWayland.
    echo "exec sh -c 'until xhost +si:localuser:root; do sleep 0.1; done > \$XDG_RUNTIME_DIR/xhost 2>&1; echo \$DISPLAY > \$XDG_RUNTIME_DIR/display'"
    [ "$#" -eq 0 ] || printf '%s\n' "$@"
  } >"$dir/config"
  chmod 644 "$dir/config"
  env -u WAYLAND_DISPLAY -u DISPLAY -u SWAYSOCK -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/run" HOME="$dir" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
    "${as[@]}" sway -c "$dir/config" >"$dir/sway.log" 2>&1 &
  sway_pid=$!
  pids+=("$sway_pid")
  # Up once its sockets are there and XWayland has let root in.
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$sway_pid" 2>/dev/null || { echo "sway ended at start:" >&2; cat "$dir/sway.log" >&2; return 1; }
    wayland=$(compgen -G "$dir/run/wayland-[0-9]" | head -1 || true)
    ipc=$(compgen -G "$dir/run/sway-ipc.*" | head -1 || true)
    if [ -n "$wayland" ] && [ -n "$ipc" ] && [ -s "$dir/run/display" ]; then
      sway_x11=$(head -1 "$dir/run/display")
      sway_env=(WAYLAND_DISPLAY="$wayland" DISPLAY="$sway_x11" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
        XDG_RUNTIME_DIR="$dir/clients")
      sway_ipc=$ipc
      # Its programs: those whose runtime folder is sway's.
      mapfile -t sway_all < <(grep -lz "^XDG_RUNTIME_DIR=$dir/run\$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true)
      return 0
    fi
    sleep 0.1
  done
  echo "sway did not come up within 120 s:" >&2
  cat "$dir/sway.log" >&2
  return 1
}

# measure_sway_client COMMAND...: runs a client of the session (swaymsg,
# grim) in its environment.
measure_sway_client() { env "${sway_env[@]}" SWAYSOCK="$sway_ipc" "$@"; }

# measure_sway_device NAME EXE [ARG...]: one of the tests' input devices
# (tests/tools/vpointer.c, vkeyboard.c) on the session's seat for the rest
# of the script (pids), told one command a line by measure_sway_say; returns
# 1 when it is not ready. Made before the clients that want it: each binds
# the seat's keyboard as it starts.
measure_sway_device() {
  local name="$1" to from line
  shift
  mkfifo "$scratch/sway/$name.in" "$scratch/sway/$name.out"
  env "${sway_env[@]}" SWAYSOCK="$sway_ipc" "$@" <"$scratch/sway/$name.in" >"$scratch/sway/$name.out" 2>"$scratch/sway/$name.err" &
  pids+=($!)
  exec {to}>"$scratch/sway/$name.in" {from}<"$scratch/sway/$name.out"
  printf -v "sway_to_$name" %s "$to"
  printf -v "sway_from_$name" %s "$from"
  read -r -t 10 -u "$from" line && [ "$line" = ready ]
}

# measure_sway_say NAME WORDS...: a command to the device NAME ("move X Y",
# "click X Y", "key KEYSYM"); returns once the compositor has it, 1 when the
# device did not take it.
measure_sway_say() {
  local to="sway_to_$1" from="sway_from_$1" line
  shift
  echo "$*" >&"${!to}"
  read -r -t 10 -u "${!from}" line && [ "$line" = ok ]
}
