#!/usr/bin/env bash
# Rebuilds the scene scripts of the published movie's own pages (dedication, closing page,
# credit styles, text layouts) in resources/Trailers from Debian packages (see
# tools/scriptlets/README.md). Installs the missing packages first, like setup.sh does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=(fonts-dejavu-core openclipart-png python3 python3-pil)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "make-scriptlets: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y "${missing[@]}"
fi
# Debian's own python3, which has python3-pil, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$here/scriptlets/make_scriptlets.py" "$@"
