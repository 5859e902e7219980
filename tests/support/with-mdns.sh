#!/usr/bin/env bash
# Runs a command where nearby devices can find each other by DNS-SD: in a
# network and mount namespace of its own, with the loopback interface taking
# multicast, a private system bus and an avahi-daemon on it. Where that
# cannot be had (not root, no unshare or no avahi-daemon), runs the command
# as it is. Either way BRIMLET_NEARBY_DISCOVERY tells the command which:
# "avahi" or "none".
set -uo pipefail
if [[ "${1:-}" != "--inside" ]]; then
  if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null && command -v avahi-daemon >/dev/null &&
     command -v dbus-daemon >/dev/null && unshare -n -m true 2>/dev/null; then
    exec unshare -n -m "$0" --inside "$@"
  fi
  export BRIMLET_NEARBY_DISCOVERY=none
  exec "$@"
fi
shift
dir="$(mktemp -d "${TMPDIR:-/tmp}/mdns-XXXXXX")"
ip link set lo up && ip link set lo multicast on || { echo "with-mdns: no multicast loopback" >&2; exit 1; }
# The daemon's pid file and socket live under /run: a private one keeps them apart from any other daemon.
mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon || { echo "with-mdns: no private /run" >&2; exit 1; }
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat >"$dir/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
bus="$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid)" || { echo "with-mdns: no bus" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus"
avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D 2>"$dir/avahi.log"
for _ in $(seq 100); do avahi-daemon -c 2>/dev/null && break; sleep 0.1; done
cleanup() {
  avahi-daemon -k 2>/dev/null
  kill "$bus" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
export BRIMLET_NEARBY_DISCOVERY=avahi
"$@"
