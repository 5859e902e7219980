#!/usr/bin/env bash
# Installs what is missing, builds Brimlet (release) and starts it.
# Arguments are passed on to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target brimlet
exe="$root/build/release/Brimlet.app/Contents/bin/brimlet"
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: starting Brimlet on a private Xvfb."
  exec xvfb-run -a -s "-screen 0 1728x1117x24" "$exe" "$@"
fi
exec "$exe" "$@"
