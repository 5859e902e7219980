#!/usr/bin/env bash
# Runs one test program with the peers its arguments ask for (taken out
# before the program sees them, wherever they stand):
#   --with=display  a private Xvfb; it picks a free display number itself and
#                   tells it through -displayfd, so display tests run side by side;
#   --with=bus      a private session bus (inside the display, so services the
#                   bus starts see it);
#   --with=lan      a private network with an interface besides the loopback
#                   (see with-lan.sh);
#   --with=mdns     DNS-SD on a private network with its own avahi-daemon,
#                   where the machine allows it (see with-mdns.sh);
#   --with=net      a network with the loopback alone and folders of its own
#                   for X servers' sockets and keymaps, around the whole run:
#                   its X server, its bus and the test. Fixed ports (the
#                   notify port) are then the test's own, and its X server
#                   takes the first display number without meeting another
#                   test's socket file or compiled keymap, so such tests run
#                   side by side, display tests too. It needs root, unshare,
#                   ip and mount: the build offers it only where configuring
#                   found them (see brimlet_test), and a run that cannot have
#                   it fails.
# Every run gets a temporary folder of its own (TMPDIR, and TEST_TMPDIR for
# GoogleTest's TempDir()), removed when the test passes and kept, with a line
# saying where, when it fails. Listing the tests needs none of this.
set -uo pipefail
all=("$@")
display=0
bus=0
mdns=0
lan=0
net=0
list=0
args=()
for arg in "$@"; do
  case "$arg" in
    --with=display) display=1 ;;
    --with=bus) bus=1 ;;
    --with=mdns) mdns=1 ;;
    --with=lan) lan=1 ;;
    --with=net) net=1 ;;
    --gtest_list_tests) list=1; args+=("$arg") ;;
    *) args+=("$arg") ;;
  esac
done
set -- "${args[@]}"
(( list )) && exec "$@"

if (( net )) && [[ -z "${BRIMLET_TEST_OWN_NET:-}" ]]; then
  # X servers are told apart by number through their socket files in
  # /tmp/.X11-unix and their keymaps compiled to /var/lib/xkb: private
  # copies of both let every private network's server be :0.
  exec unshare -n -m bash -c '
    ip link set lo up || { echo "run-test: no loopback in the private network" >&2; exit 1; }
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 brimlet-x11 /tmp/.X11-unix || exit 1
    if [[ -d /var/lib/xkb ]]; then mount -t tmpfs -o mode=755 brimlet-xkb /var/lib/xkb || exit 1; fi
    BRIMLET_TEST_OWN_NET=1 exec "$0" "$@"' "$0" "${all[@]}"
fi

# Fonts, GTK and WebKit keep caches for the life of the process; one test
# alone in its process shows them as leaks where a whole suite did not.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan-gtk.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$here/ubsan.supp"
# The sanitizer runtime we build with (clang 14) takes some of today's glibc
# dynamic TLS blocks for an old layout and reads a bogus range from them: the
# leak check at exit then dies ("Tracer caught signal 11"), now and then, in
# programs that load TLS-using modules (GIO's TLS). glibc allocates those
# blocks with malloc, so the leak check still sees what they point to.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/brimlet-test-XXXXXX")"
export TMPDIR="$tmp" TEST_TMPDIR="$tmp"
xvfb=""
child=""
status=1
cleanup() {
  [[ -n "$child" ]] && kill -TERM "$child" 2>/dev/null
  if [[ -n "$xvfb" ]]; then
    kill -TERM "$xvfb" 2>/dev/null
    # A server that has not gone after 10 s is ended: the run is over.
    for _ in $(seq 100); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  if (( status == 0 )); then
    rm -rf "$tmp"
  else
    # A test can pass all its cases and still fail at exit (a leak report, a
    # signal): say which, since nothing else may.
    if (( status > 128 )); then
      echo "run-test: the test ended on signal $(kill -l "$((status - 128))" 2>/dev/null || echo "$((status - 128))")" >&2
    else
      echo "run-test: the test ended with status $status" >&2
    fi
    echo "run-test: the test's temporary files stay in $tmp" >&2
  fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

if (( bus )); then
  # The accessibility bus the session bus starts listens on
  # $XDG_RUNTIME_DIR/at-spi/bus_<display> (~/.cache without it): one path
  # for every run on the same display number, anyone's. A launcher still
  # ending after its run removes the next run's socket, and that run's
  # registry and windows cannot join. A folder of its own per run.
  export XDG_RUNTIME_DIR="$tmp/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
if (( mdns )); then set -- "$here/with-mdns.sh" "$@"; fi
if (( lan )); then set -- "$here/with-lan.sh" "$@"; fi
if (( bus )); then set -- dbus-run-session -- "$@"; fi
if (( display )); then
  mkfifo "$tmp/.display"
  # A laptop-sized screen, 1728 × 1117.
  Xvfb -displayfd 3 -screen 0 1728x1117x24 -nolisten tcp -noreset 3>"$tmp/.display" 2>"$tmp/.xvfb.log" &
  xvfb=$!
  number=""
  read -r number <"$tmp/.display"
  if [[ ! "$number" =~ ^[0-9]+$ ]]; then
    echo "run-test: Xvfb did not start" >&2
    cat "$tmp/.xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
  # Without a bus of its own, GLib would start a session bus through the
  # display (and the accessibility bus after it), which outlives the test and
  # can hold its output open long after it ended: the test gets none.
  (( bus )) || export DBUS_SESSION_BUS_ADDRESS="disabled:" NO_AT_BRIDGE=1
fi
"$@" &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
