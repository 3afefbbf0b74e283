#!/usr/bin/env bash
# Builds the recording tests with ThreadSanitizer in a tree of their own and runs the tests whose
# work crosses threads: the recorder's run against record and stop, and the record view's page
# replaced on the main thread while frames arrive on the recorder's.
#   tools/tsan.sh [build folder, default build/tsan]
#   tools/tsan.sh --build [build folder]   only build (./setup.sh test does, before ctest)
#   tools/tsan.sh --run [build folder]     only run a tree already built (ctest's tsan_short)
# Exits 77 (ctest's "skipped") when the compiler has no ThreadSanitizer runtime, or with --run
# when the tree is missing or out of date.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
steps="build run"
case "${1:-}" in
  --build) steps=build; shift ;;
  --run) steps=run; shift ;;
esac
build=${1:-$here/build/tsan}
targets="tests_recording tandrel_resources"

if ! echo 'int main() { return 0; }' | c++ -x c++ -fsanitize=thread -o /dev/null - 2>/dev/null; then
  echo "tsan: the compiler's ThreadSanitizer runtime (libtsan) is not installed; skipped"
  exit 77
fi

case " $steps " in
  *" build "*)
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTANDREL_TSAN=ON -DTANDREL_BENCH=OFF -DTANDREL_TOOLS=OFF >/dev/null
    cmake --build "$build" -j "${TANDREL_TSAN_JOBS:-6}" --target $targets
    ;;
  *)
    "$here/tools/built-tree.sh" tsan "tools/tsan.sh --build $build" "$build/tests/tests_recording" || exit
    ;;
esac
case " $steps " in *" run "*) ;; *) exit 0 ;; esac

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tools/tsan.supp"
QT_QPA_PLATFORM=offscreen "$build/tests/tests_recording" \
  --gtest_filter='TDRecorderTest.*:TDRecordViewTest.PagesReplacedWhileFramesArrive:TDRecordViewTest.RecordsThePagesFaceTrackWhileCapturing'
