#!/usr/bin/env bash
# Installs what is missing, builds the test build (ASan + UBSan) and runs
# every test. Tests that need a display run under a private Xvfb; those that
# need a session bus start their own with dbus-run-session.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
# The Socket.IO relay of the friends tests, at the versions the lock file pins.
npm ci --prefix "$root/tests/friends/relay" --no-audit --no-fund --loglevel=error
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_SANITIZE=ON -DBRIMLET_BENCH=ON >/dev/null
cmake --build "$build"
jobs="$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"
# Tests never reach the user's own session or settings.
export XDG_CONFIG_HOME="$(mktemp -d)" XDG_DATA_HOME="$(mktemp -d)" XDG_CACHE_HOME="$(mktemp -d)"
unset DBUS_SESSION_BUS_ADDRESS
unset DISPLAY
cd "$build" && ctest --output-on-failure -j "$jobs"
