#!/usr/bin/env bash
# Registers Tandrel and Shelver with the user's desktop: their desktop entries (pointing at the
# programs in BIN_DIR) and the story-package type, opened by Shelver, so that opening a ".tdr-s"
# file from the file manager installs it. Everything goes under the user's XDG data folder; the
# desktop's caches are refreshed where their tools are present.
#   tools/register-desktop.sh BIN_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
applications=$data/applications
mime=$data/mime

# Exec wants a path with spaces or quotes in double quotes, with \ " ` $ escaped.
quoted() {
  local s=$1
  s=${s//\\/\\\\}; s=${s//\"/\\\"}; s=${s//\`/\\\`}; s=${s//\$/\\\$}
  printf '"%s"' "$s"
}

entry() { # packaging entry, program
  sed -e "s|^Exec=$2 |Exec=$(quoted "$bin/$2" | sed 's/[&|\\]/\\&/g') |" \
      -e "s|^TryExec=$2\$|TryExec=$(printf '%s' "$bin/$2" | sed 's/[&|\\]/\\&/g')|" \
      "$here/packaging/$1" >"$applications/$1.new"
  mv "$applications/$1.new" "$applications/$1"
}

mkdir -p "$applications" "$mime/packages"
entry tandrel.desktop tandrel
entry shelver.desktop shelver
cp "$here/packaging/tandrel-story-package.xml" "$mime/packages/tandrel-story-package.xml"

if command -v update-mime-database >/dev/null; then
  update-mime-database "$mime"
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$applications"
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default shelver.desktop application/x-tandrel-story-package
fi
echo "Registered Tandrel and Shelver for $(id -un) in $data"
