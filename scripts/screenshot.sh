#!/usr/bin/env bash
# Saves a PNG of a whole X screen: scripts/screenshot.sh [DISPLAY] [OUT.png]
# (defaults: $DISPLAY and brimlet.png), e.g. of the virtual screen that
# scripts/run.sh starts when there is no display.
set -euo pipefail
display="${1:-${DISPLAY:-}}"
out="${2:-brimlet.png}"
if [ -z "$display" ]; then
  echo "usage: $0 DISPLAY [OUT.png]" >&2
  exit 2
fi
DISPLAY="$display" /usr/bin/python3 - "$out" <<'PY'
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
shot.savev(sys.argv[1], "png", [], [])
PY
echo "$out"
