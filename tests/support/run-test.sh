#!/usr/bin/env bash
# Runs one test program with the peers its arguments ask for (taken out
# before the program sees them, wherever they stand):
#   --with=display  a private Xvfb; it picks a free display number itself and
#                   tells it through -displayfd, so display tests run side by side;
#   --with=bus      a private session bus (inside the display, so services the
#                   bus starts see it).
# Listing the tests (--gtest_list_tests) needs neither and runs bare.
set -uo pipefail
display=0
bus=0
args=()
for arg in "$@"; do
  case "$arg" in
    --with=display) display=1 ;;
    --with=bus) bus=1 ;;
    --gtest_list_tests) list=1; args+=("$arg") ;;
    *) args+=("$arg") ;;
  esac
done
set -- "${args[@]}"
[[ -n "${list:-}" ]] && exec "$@"

if (( bus )); then set -- dbus-run-session -- "$@"; fi
if (( ! display )); then exec "$@"; fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/brimlet-xvfb-XXXXXX")"
xvfb=""
child=""
cleanup() {
  [[ -n "$child" ]] && kill -TERM "$child" 2>/dev/null
  if [[ -n "$xvfb" ]]; then
    kill -TERM "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

mkfifo "$dir/display"
# A laptop-sized screen, 1728 × 1117.
Xvfb -displayfd 3 -screen 0 1728x1117x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
number=""
read -r number <"$dir/display"
if [[ ! "$number" =~ ^[0-9]+$ ]]; then
  echo "run-test: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
"$@" &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
