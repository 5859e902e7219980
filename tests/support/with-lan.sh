#!/usr/bin/env bash
# Runs a command in a network namespace of its own with an interface besides
# the loopback (a veth pair, 10.77.0.1 and 10.77.0.2): WebRTC in Chromium
# gathers no candidates on the loopback alone. Where that cannot be had (not
# root, no unshare), runs the command as it is. Either way BRIMLET_TEST_LAN
# tells the command which: "veth" or "none". The default route goes through the
# pair: Chromium picks its address by the route to the internet.
set -uo pipefail
if [[ "${1:-}" != "--inside" ]]; then
  if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
    exec unshare -n "$0" --inside "$@"
  fi
  export BRIMLET_TEST_LAN=none
  exec "$@"
fi
shift
ip link set lo up &&
  ip link add brim0 type veth peer name brim1 &&
  ip addr add 10.77.0.1/24 dev brim0 && ip addr add 10.77.0.2/24 dev brim1 &&
  ip link set brim0 up && ip link set brim1 up &&
  ip route add default via 10.77.0.2 dev brim0 || { echo "with-lan: no veth pair" >&2; exit 1; }
export BRIMLET_TEST_LAN=veth
exec "$@"
