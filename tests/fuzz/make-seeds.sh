#!/usr/bin/env bash
# Writes structure-aware seeds for a fuzz harness: documents that are valid in shape but
# extreme in size, nesting and counts, up to a few megabytes, so mutations start where the
# readers' bounds are tested.
#   tests/fuzz/make-seeds.sh story-xml|story-list|property-list <folder>
set -euo pipefail
kind=$1
out=$2
mkdir -p "$out"

# `repeat N TEXT`: TEXT N times.
repeat() { local n=$1 text=$2; printf "%.0s$text" $(seq "$n"); }

case $kind in
story-xml)
  head='<?xml version="1.0"?><story version="1"><name>Seed</name><characters><character name="A" image="a.png" creditsImage="c.png"/></characters>'
  { echo "$head"; repeat 15000 '<scene name="p" script="p.xml"><content>Words on a page.</content><character name="A" s="0.2" x="0.3" y="0.1"/><sample file="s.mp3" timing="0 0.5 1"/></scene><cutscene name="c" file="c.mp4"/>'; echo '</story>'; } >"$out/many-pages.xml"
  { echo "$head"; repeat 200000 '<scene>'; repeat 200000 '</scene>'; echo '</story>'; } >"$out/deep.xml"
  { echo '<?xml version="1.0"?><story version="1"><characters>'; repeat 40000 '<character name="A" image="a.png" creditsImage="c.png"/>'; echo '</characters></story>'; } >"$out/many-characters.xml"
  { echo "$head<scene name=\"p\" script=\"p.xml\"><content>"; repeat 200000 'word '; echo '</content><sample file="s.mp3" timing="'; repeat 200000 '0.5 '; echo '"/></scene></story>'; } >"$out/long-page.xml"
  ;;
story-list)
  { echo '<?xml version="1.0"?><stories>'; repeat 15000 '<story><isbn>1</isbn><id>7</id><name>A story</name><image>http://127.0.0.1/a.png</image><xml>http://127.0.0.1/a.xml</xml><download>http://127.0.0.1/a%20b.tdr-s</download><pubdate>09-03-14 12:30:00</pubdate><visible>1</visible></story>'; echo '</stories>'; } >"$out/many-stories.xml"
  { echo '<?xml version="1.0"?><stories>'; repeat 200000 '<story>'; repeat 200000 '</story>'; echo '</stories>'; } >"$out/deep.xml"
  { echo '<?xml version="1.0"?><stories><story><name>'; repeat 300000 'Bears '; echo '</name><download>http://127.0.0.1/'; repeat 100000 '%2E%2E%2F'; echo '</download></story></stories>'; } >"$out/long-fields.xml"
  ;;
property-list)
  plist='<?xml version="1.0"?><plist version="1.0">'
  { echo "$plist"; repeat 65 '<array>'; repeat 65 '</array>'; echo '</plist>'; } >"$out/past-the-nesting-limit.plist"
  { echo "$plist"; repeat 100000 '<dict><key>k</key>'; repeat 100000 '</dict>'; echo '</plist>'; } >"$out/deep.plist"
  { echo "$plist<dict>"; repeat 100000 '<key>k</key><real>0.5</real>'; echo '</dict></plist>'; } >"$out/many-keys.plist"
  { echo "$plist<array>"; repeat 30000 '<dict><key>pt1</key><array><real>0.1</real><real>0.9</real></array><key>stamp</key><real>1.5</real></dict>'; echo '</array></plist>'; } >"$out/long-face-track.plist"
  ;;
*)
  echo "unknown seed kind: $kind" >&2
  exit 2
  ;;
esac
