#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in a tree of their own and runs each for a while,
# seeded from the bundled stories and from small structure-aware seeds (tests/fuzz/make-seeds.sh);
# inputs are capped at 64 KiB so every harness runs thousands of them a second. A longer run is
# the same command with more seconds, e.g. tools/fuzz.sh 1800. With TANDREL_FUZZ_PARALLEL=1 the
# harnesses run at the same time, one core each, at low priority.
#   tools/fuzz.sh [seconds per harness, default 60] [build folder, default build/fuzz] [harness...]
#   tools/fuzz.sh --build [build folder]        only build (./setup.sh test does, before ctest)
#   tools/fuzz.sh --run seconds [build folder] [harness...]
#                                               only run a tree already built (ctest's fuzz_short)
# Exits 77 (ctest's "skipped") when clang or its fuzzer runtime is not installed, or with --run
# when the tree is missing or out of date; 1 when a harness found a crash (its input is kept as
# <build>/crash-*).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
steps="build run"
case "${1:-}" in
  --build) steps=build; shift; set -- 0 "$@" ;;
  --run) steps=run; shift ;;
esac
seconds=${1:-60}
build=${2:-$here/build/fuzz}
all="fuzz_story_xml fuzz_story_list fuzz_record_scene fuzz_property_list fuzz_project_files fuzz_picture fuzz_movie fuzz_story_package"
harnesses=${*:3}
harnesses=${harnesses:-$all}

if ! command -v clang++ >/dev/null || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, long) { return 0; }' \
    | clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "fuzz: clang++ with libFuzzer is not installed (clang, libclang-rt-14-dev); skipped"
  exit 77
fi

case " $steps " in
  *" build "*)
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DTANDREL_FUZZ=ON -DTANDREL_SANITIZE=ON -DTANDREL_TESTS=OFF -DTANDREL_BENCH=OFF >/dev/null
    cmake --build "$build" -j "${TANDREL_FUZZ_JOBS:-8}" --target $harnesses
    ;;
  *)
    programs=()
    for name in $harnesses; do programs+=("$build/tests/fuzz/$name"); done
    "$here/tools/built-tree.sh" fuzz "tools/fuzz.sh --build $build" "${programs[@]}" || exit
    ;;
esac
case " $steps " in *" run "*) ;; *) exit 0 ;; esac

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Seeds for the story and page harnesses: the bundled stories' XML files (story and scene scripts), not their pictures
# and sounds.
seeds="$build/seeds"
rm -rf "$seeds" && mkdir -p "$seeds"
find "$here/resources/Stories" -name '*.xml' -exec cp -t "$seeds" {} +
# Page scripts shaped the way hostile ones are: what the mutations would take long to build.
page_seeds="$build/page-seeds"
rm -rf "$page_seeds" && mkdir -p "$page_seeds"
cp -t "$page_seeds" "$seeds"/*.xml
# The scripts of the movie's own pages as well: credit styles, text layouts, dedication, closing page.
find "$here/resources/Trailers" -name '*.scriptlet' -exec cp -t "$page_seeds" {} +
seed() { # name, count, piece repeated count times inside <scene>, optional pieces before and after them
  awk -v n="$2" -v piece="$3" -v first="${4:-}" -v last="${5:-}" \
    'BEGIN { printf "<scene>%s", first; for (i = 0; i < n; i++) printf "%s", piece; print last "</scene>" }' \
    >"$page_seeds/$1.xml"
}
# Shapes that are costly for the readers, within 64 KiB; the mutations may grow them to -max_len.
seed deep-process 40 '<layer type="process"/>' '<layer type="image"><source file="a.png"/></layer>'
seed many-layers 600 '<layer type="image"><target type="rect" x1="0" y1="0" x2="0.5" y2="0.5"/></layer>'
seed many-stills 2500 '<source file="a.png"/>' '<layer type="image">' '</layer>'
seed many-sequences 3 '<layer type="image"><source base="f" start="1" end="4000" ext="png" delay="100"/></layer>'
seed many-frames 1 "<layer type=\"image\"><anim type=\"discrete\" target=\"index\" delay=\"1\" value=\"$(printf '1 %.0s' $(seq 10100))(2 3)\"/></layer>"
seed deep-elements 1 "$(printf '<g>%.0s' $(seq 20000))<layer type=\"image\"/>"

status=0
pids=()
run() {
  local name=$1
  shift
  case " $harnesses " in *" $name "*) ;; *) return 0 ;; esac
  local corpus="$build/corpus/$name" dict=()
  mkdir -p "$corpus"
  [ -f "$here/tests/fuzz/$name.dict" ] && dict=(-dict="$here/tests/fuzz/$name.dict")
  local command=("$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
    -print_final_stats=1 -max_len=65536 -artifact_prefix="$build/$name-" "${dict[@]}" "$corpus" "$@")
  if [ "${TANDREL_FUZZ_PARALLEL:-0}" = 1 ]; then
    nice -n 10 "${command[@]}" >"$build/$name.log" 2>&1 &
    pids+=($!)
  else
    "${command[@]}" || status=1
  fi
}
# Small structure-aware seeds for the readers of outside documents.
for kind in story-xml story-list property-list movie picture project-files story-package; do
  "$here/tests/fuzz/make-seeds.sh" "$kind" "$build/seeds-$kind"
done
run fuzz_story_xml "$seeds" "$build/seeds-story-xml"
# The story list has no bundled copy; its seeds are kept beside the harness.
run fuzz_story_list "$here/tests/fuzz/story-list-seeds" "$build/seeds-story-list"
run fuzz_property_list "$here/tests/fuzz/property-list-seeds" "$build/seeds-property-list" "$build/seeds-project-files"
# Scene scripts: the bundled pages, the hostile shapes and small scripts of every layer type.
run fuzz_record_scene "$page_seeds" "$here/tests/fuzz/record-scene-seeds"
# A project's own files, through the project and the face profile that read them.
run fuzz_project_files "$build/seeds-project-files" "$here/tests/fuzz/property-list-seeds"
run fuzz_picture "$build/seeds-picture"
# FFmpeg's demuxer takes up to a few seconds on some damaged boxes (under the sanitizers).
run fuzz_movie "$build/seeds-movie" -timeout=30
run fuzz_story_package "$build/seeds-story-package"
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
