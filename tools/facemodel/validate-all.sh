#!/usr/bin/env bash
# Runs evaluate_tracker over every validation set at once, one process each at low priority, the
# training photographs as background for each: the whole validation behind the face-model
# README's before/after tables, and bench_facetrack's long webcam clips beside them (about 10
# minutes on 15 idle cores). Every split looked at once so
# far is here; the next test split joins only after its one run.
#   tools/facemodel/validate-all.sh OUTPUT-FOLDER [tree, default this checkout]
# Each set's output goes to OUTPUT-FOLDER/SET.txt (s1 to s11, ho for the nine held-out people; webcam for
# bench_facetrack's long webcam clips), and
# OUTPUT-FOLDER/DONE marks the end; tools/facemodel/summarise-validation.py prints the figures.
set -u
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT-FOLDER [tree]" >&2; exit 2; }
out=$1
tree=$(cd "${2:-$(dirname "$0")/../..}" && pwd)
fixtures=${TANDREL_FIXTURES:-$HOME/.cache/tandrel-fixtures}
evaluate=$tree/build/release/tools/evaluate_tracker
cascade=/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml
sets=$tree/tools/facemodel
[ -x "$evaluate" ] || { echo "no $evaluate: build the release tree with ./setup.sh build" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out/DONE"
run() { # set faces groups [extra arguments]
  local name=$1 faces=$2 groups=$3
  shift 3
  (cd "$tree" && nice -n 5 "$evaluate" resources/ft.dat "$cascade" "$fixtures" "$sets/$faces" \
     --groups "$sets/$groups" "$@" --background "$sets/annotations.txt" >"$out/$name.txt" 2>"$out/$name.err")
}
run s1 testfaces.txt testgroups.txt &
run s2 testfaces2.txt testgroups2.txt --clip testfaces2/forensics/hello-webcam.mp4 "$sets/hello-webcam.ref" &
for n in 3 4 5 6 7 8 9 10 11; do
  run "s$n" "testfaces$n.txt" "testgroups$n.txt" &
done
run ho heldout.txt groups.txt &
# The long webcam clips: franck's 200 s shows a walk that the sets' five-second clips are too short to
# show. Its step timings, beside the sets' processes, are no cost figure.
bench=$tree/build/release/bench/bench_facetrack
if [ -x "$bench" ]; then
  # The bench finds its clips from its own binary's place, so a failure here (a symlinked build
  # folder, a missing clip) would otherwise only show as franck missing from the summary.
  (cd "$tree" && TANDREL_FIXTURES=$fixtures nice -n 5 "$bench" resources/ft.dat >"$out/webcam.txt" 2>"$out/webcam.err" \
     || echo "bench_facetrack failed (exit $?): the long webcam clips are missing; see $out/webcam.err" >&2) &
else
  echo "no $bench: the long webcam clips are left out (configure with -DTANDREL_BENCH=ON)" >&2
fi
wait
touch "$out/DONE"
