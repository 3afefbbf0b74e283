#!/usr/bin/env bash
# Registers the desktop entries in a private HOME and opens a story package the way a file
# manager does (gio open): the package must reach Shelver. Exit 77 (skipped) without the tools.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for tool in xdg-mime gio update-mime-database; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
bin="$home/a folder with spaces/bin"
mkdir -p "$bin"
# Stand-ins that note what they were asked to open, where the built programs would be.
for program in tandrel shelver; do
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/%s.opened"\n' "$home" "$program" >"$bin/$program"
  chmod +x "$bin/$program"
done
export HOME=$home XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_DATA_DIRS=/usr/local/share:/usr/share
unset XDG_DATA_HOME XDG_CONFIG_HOME DBUS_SESSION_BUS_ADDRESS
"$here/tools/register-desktop.sh" "$bin" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
[ -f "$HOME/.local/share/applications/tandrel.desktop" ] || fail "no desktop entry for Tandrel"
grep -qx 'TryExec='"$bin/shelver" "$HOME/.local/share/applications/shelver.desktop" || fail "Shelver's entry names another program"
default=$(xdg-mime query default application/x-tandrel-story-package)
[ "$default" = shelver.desktop ] || fail "the package type opens with '$default'"

package="$home/Our Bears.tdr-s"
printf 'PK\005\006%018d' 0 >"$package" # an empty zip archive
# What a file manager sees: the content type from the shared MIME database.
type=$(gio info -a standard::content-type "$package" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-tandrel-story-package ] || fail "a package is taken for '$type'"
gio open "$package"
for _ in $(seq 50); do
  [ -s "$home/shelver.opened" ] && break
  sleep 0.1
done
[ "$(cat "$home/shelver.opened" 2>/dev/null)" = "$package" ] || fail "gio open did not hand the package to Shelver"
[ ! -e "$home/tandrel.opened" ] || fail "the package went to Tandrel"
echo "ok: $type opens with $default"
