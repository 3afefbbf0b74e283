#!/usr/bin/env bash
# Writes structure-aware seeds for a fuzz harness: documents that are valid in shape, some of
# them extreme in nesting and counts, each at most 64 KiB so a run executes thousands of inputs
# a second (the size limits themselves are the unit tests' work).
#   tests/fuzz/make-seeds.sh story-xml|story-list|property-list|movie|picture|project-files|story-package <folder>
set -euo pipefail
kind=$1
out=$2
mkdir -p "$out"

# `repeat N TEXT`: TEXT N times.
repeat() { local n=$1 text=$2; printf "%.0s$text" $(seq "$n"); }

case $kind in
story-xml)
  head='<?xml version="1.0"?><story version="1"><name>Seed</name><characters><character name="A" image="a.png" creditsImage="c.png"/></characters>'
  { echo "$head"; repeat 200 '<scene name="p" script="p.xml"><content>Words on a page.</content><character name="A" s="0.2" x="0.3" y="0.1"/><sample file="s.mp3" timing="0 0.5 1"/></scene><cutscene name="c" file="c.mp4"/>'; echo '</story>'; } >"$out/many-pages.xml"
  { echo "$head"; repeat 3000 '<scene>'; repeat 3000 '</scene>'; echo '</story>'; } >"$out/deep.xml"
  { echo '<?xml version="1.0"?><story version="1"><characters>'; repeat 700 '<character name="A" image="a.png" creditsImage="c.png"/>'; echo '</characters></story>'; } >"$out/many-characters.xml"
  { echo "$head<scene name=\"p\" script=\"p.xml\"><content>"; repeat 4000 'word '; echo '</content><sample file="s.mp3" timing="'; repeat 4000 '0.5 '; echo '"/></scene></story>'; } >"$out/long-page.xml"
  ;;
story-list)
  { echo '<?xml version="1.0"?><stories>'; repeat 200 '<story><isbn>1</isbn><id>7</id><name>A story</name><image>http://127.0.0.1/a.png</image><xml>http://127.0.0.1/a.xml</xml><download>http://127.0.0.1/a%20b.tdr-s</download><pubdate>09-03-14 12:30:00</pubdate><visible>1</visible></story>'; echo '</stories>'; } >"$out/many-stories.xml"
  { echo '<?xml version="1.0"?><stories>'; repeat 3000 '<story>'; repeat 3000 '</story>'; echo '</stories>'; } >"$out/deep.xml"
  { echo '<?xml version="1.0"?><stories><story><name>'; repeat 5000 'Bears '; echo '</name><download>http://127.0.0.1/'; repeat 2000 '%2E%2E%2F'; echo '</download></story></stories>'; } >"$out/long-fields.xml"
  ;;
property-list)
  plist='<?xml version="1.0"?><plist version="1.0">'
  { echo "$plist"; repeat 65 '<array>'; repeat 65 '</array>'; echo '</plist>'; } >"$out/past-the-nesting-limit.plist"
  { echo "$plist"; repeat 2500 '<dict><key>k</key>'; repeat 2500 '</dict>'; echo '</plist>'; } >"$out/deep.plist"
  { echo "$plist<dict>"; repeat 2000 '<key>k</key><real>0.5</real>'; echo '</dict></plist>'; } >"$out/many-keys.plist"
  { echo "$plist<array>"; repeat 500 '<dict><key>pt1</key><array><real>0.1</real><real>0.9</real></array><key>stamp</key><real>1.5</real></dict>'; echo '</array></plist>'; } >"$out/long-face-track.plist"
  ;;
movie)
  # The kinds of movie the program meets: its own recordings (H.264 and AAC, fragmented, also
  # cut off mid-write), story movies (MP4) and a sound-only file; a fraction of a second each.
  encode() { ffmpeg -v error -y -f lavfi -i testsrc2=size=32x24:rate=15 -f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.4 "$@"; }
  encode -c:v libx264 -preset ultrafast -g 1 -c:a aac -b:a 16k "$out/recording.mov"
  encode -c:v libx264 -preset ultrafast -g 1 -c:a aac -b:a 16k -movflags frag_keyframe+empty_moov+default_base_moof "$out/fragmented.mov"
  head -c "$(($(stat -c %s "$out/fragmented.mov") * 2 / 3))" "$out/fragmented.mov" >"$out/cut-off.mov"
  encode -c:v libx264 -preset ultrafast -an "$out/video-only.mp4"
  ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.3 -c:a pcm_s16le "$out/sound-only.mov"
  encode -c:v mjpeg -q:v 20 -c:a pcm_s16le -ar 8000 "$out/mjpeg.mov"
  ;;
picture)
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 "$out/tiny.png"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 -pix_fmt rgba "$out/alpha.png"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 "$out/tiny.jpg"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 "$out/tiny.bmp"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 "$out/tiny.gif"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 "$out/tiny.ppm"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 -c:v libwebp "$out/tiny.webp" 2>/dev/null || true
  ffmpeg -v error -y -f lavfi -i testsrc2=size=12x9 -frames:v 1 "$out/tiny.tiff" 2>/dev/null || true
  ffmpeg -v error -y -f lavfi -i testsrc2=size=16x16 -frames:v 1 "$out/tiny.ico" 2>/dev/null || true
  ;;
project-files)
  # A project's settings, castings and face profile, in both forms.
  python3 - "$out" <<'PY'
import plistlib, sys
out = sys.argv[1]
documents = {
    "project": {"story": "Moonlit Acorn", "dedicationEnabled": True, "dedicationContent": "For Gran", "selectedTextLayout": "t5", "creditStyle": "walkout"},
    "castings": [{"name": "Wolf", "actor": "Sam"}, {"name": "Red"}, {"actor": "Gran"}],
    "profile": {"faces": [{"stamp": t / 10, "hasFace": t % 3 != 0, "x1": 0.3, "y1": 0.7, "x2": 0.3, "y2": 0.4, "x3": 0.6, "y3": 0.7, "x4": 0.6, "y4": 0.4} for t in range(6)],
                "animations": [{"stamp": 0.0, "scale": 1.0, "offsetX": 0.0, "offsetY": 0.0}, {"stamp": 0.5, "scale": 1.5, "offsetX": 0.1, "offsetY": -0.05}]},
}
for name, value in documents.items():
    with open(f"{out}/{name}.plist", "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_XML)
    with open(f"{out}/{name}.bplist", "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
PY
  ;;
story-package)
  # Story packages as the catalogue ships them: a story XML, its thumbnail and its folder, one
  # with a package inside it, stored and deflated entries.
  python3 - "$out" <<'PY'
import io, sys, zipfile
out = sys.argv[1]
story = b'<?xml version="1.0"?><story version="1"><name>Owls</name><characters><character name="Owl" image="owl.png"/></characters><scene name="p" script="p.xml"><content>Hoo.</content></scene></story>'
page = b'<scene><layer type="image"><source file="owl.png"/></layer></scene>'
png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082")
def package(entries, method=zipfile.ZIP_DEFLATED):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", method) as z:
        for name, content in entries:
            z.writestr(name, content)
    return data.getvalue()
owls = [("Owls.xml", story), ("Owls.png", png), ("Owls/", b""), ("Owls/p.xml", page), ("Owls/owl.png", png)]
open(f"{out}/owls.tdr-s", "wb").write(package(owls))
open(f"{out}/stored.tdr-s", "wb").write(package(owls, zipfile.ZIP_STORED))
open(f"{out}/nested.tdr-s", "wb").write(package([("Bats.xml", story.replace(b"Owls", b"Bats")), ("inner.tdr-s", package(owls))]))
PY
  ;;
*)
  echo "unknown seed kind: $kind" >&2
  exit 2
  ;;
esac
