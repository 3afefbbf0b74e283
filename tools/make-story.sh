#!/usr/bin/env bash
# Rebuilds the bundled story "The Moonlit Acorn" in resources/Stories from Debian packages
# (clip art, speech, music and movie tools; see tools/story/README.md). Installs the missing
# packages first, like setup.sh does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-missing.sh" espeak-ng ffmpeg fonts-dejavu-core openclipart-png python3 python3-pil sox
# Debian's own python3, which has python3-pil, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$here/story/make_story.py" "$@"
