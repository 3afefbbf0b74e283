#!/usr/bin/env bash
# Rebuilds the program's own trailer and the thumbnails of its dedication and closing pages in
# resources/Trailers from Debian packages (see tools/trailer/README.md). Installs the missing
# packages first, like setup.sh does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-missing.sh" ffmpeg fonts-dejavu-core openclipart-png python3 python3-pil sox
# Debian's own python3, which has python3-pil, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$here/trailer/make_trailer.py" "$@"
