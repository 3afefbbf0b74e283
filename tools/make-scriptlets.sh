#!/usr/bin/env bash
# Rebuilds the scene scripts of the published movie's own pages (dedication, closing page,
# credit styles, text layouts) in resources/Trailers from Debian packages (see
# tools/scriptlets/README.md). Installs the missing packages first, like setup.sh does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-missing.sh" fonts-dejavu-core openclipart-png python3 python3-pil
# Debian's own python3, which has python3-pil, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$here/scriptlets/make_scriptlets.py" "$@"
