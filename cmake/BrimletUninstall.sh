#!/bin/sh
# Removes the Brimlet that `cmake --install` put under this prefix: what
# install-manifest beside this script lists (written by the install), the
# folders that install made once they are empty, and the copy of its
# autostart entry in the user's autostart folder. Nothing else: a file of
# someone else's in the same folders stays, and so do the folders.
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd) || exit 1
prefix=${here%/lib/brimlet}
manifest=$here/install-manifest
if [ "$prefix" = "$here" ] || [ ! -f "$manifest" ]; then
  echo "uninstall: no install of Brimlet is recorded in $here" >&2
  exit 1
fi
entries=$(cat -- "$manifest") || exit 1

# The autostart copy starts this install's program: its TryExec line is the
# installed entry's.
config=${XDG_CONFIG_HOME:-}
case $config in /*) ;; *) config=${HOME:-}/.config ;; esac
entry=$prefix/share/brimlet/autostart/com.kavenor.brimlet.desktop
copy=$config/autostart/com.kavenor.brimlet.desktop
if [ -f "$entry" ] && [ -f "$copy" ]; then
  mine=$(grep -m1 '^TryExec=' "$entry")
  theirs=$(grep -m1 '^TryExec=' "$copy")
  if [ -n "$mine" ] && [ "$mine" = "$theirs" ]; then
    rm -f -- "$copy" && echo "Removed: $copy"
  fi
fi

status=0
# Only paths inside the prefix.
inside() {
  case $1 in '' | /* | .. | ../* | */../* | */..) return 1 ;; esac
  return 0
}
while IFS= read -r line; do
  kind=${line%% *} rel=${line#* }
  inside "$rel" || continue
  path=$prefix/$rel
  case $kind in
    file)
      if [ -f "$path" ] || [ -L "$path" ]; then
        rm -f -- "$path" && echo "Removed: $path" || status=1
      fi ;;
    tree)
      if [ -d "$path" ] && [ ! -L "$path" ]; then
        rm -rf -- "$path" && echo "Removed: $path" || status=1
      fi ;;
  esac
done <<LIST
$entries
LIST
# Folders last, deepest first as listed; one that holds anything stays.
while IFS= read -r line; do
  kind=${line%% *} rel=${line#* }
  inside "$rel" || continue
  if [ "$kind" = folder ] && [ -d "$prefix/$rel" ]; then
    rmdir -- "$prefix/$rel" 2>/dev/null && echo "Removed: $prefix/$rel/"
  fi
done <<LIST
$entries
LIST
exit "$status"
