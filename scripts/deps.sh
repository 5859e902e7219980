#!/usr/bin/env bash
# Installs the packages of scripts/packages.txt that are missing (Debian 12).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
# A node build that ships its own npm (not Debian's) needs no npm package.
if command -v npm >/dev/null; then
  mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | grep -vx npm)
fi
# One question to dpkg for all of them: the installed ones print their name.
# Packages dpkg has never heard of print nothing and count as missing.
mapfile -t installed < <(dpkg-query -W -f='${Status} ${Package}\n' "${wanted[@]}" 2>/dev/null |
  awk '$1 == "install" && $2 == "ok" && $3 == "installed" { sub(/:.*/, "", $4); print $4 }')
missing=()
declare -A have=()
for p in "${installed[@]}"; do have["$p"]=1; done
for p in "${wanted[@]}"; do
  [ -n "${have[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
