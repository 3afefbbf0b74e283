#!/usr/bin/env bash
# Builds the recording tests with ThreadSanitizer in a tree of their own and runs the tests whose
# work crosses threads: the recorder's run against record and stop, and the record view's page
# replaced on the main thread while frames arrive on the recorder's. CI runs it through ctest.
#   tools/tsan.sh [build folder, default build/tsan]
# Exits 77 (ctest's "skipped") when the compiler has no ThreadSanitizer runtime.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/tsan}

if ! echo 'int main() { return 0; }' | c++ -x c++ -fsanitize=thread -o /dev/null - 2>/dev/null; then
  echo "tsan: the compiler's ThreadSanitizer runtime (libtsan) is not installed; skipped"
  exit 77
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDREL_TSAN=ON -DTANDREL_BENCH=OFF -DTANDREL_TOOLS=OFF >/dev/null
cmake --build "$build" -j "${TANDREL_TSAN_JOBS:-6}" --target tests_recording tandrel_resources

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tools/tsan.supp"
QT_QPA_PLATFORM=offscreen "$build/tests/tests_recording" \
  --gtest_filter='TDRecorderTest.*:TDRecordViewTest.PagesReplacedWhileFramesArrive:TDRecordViewTest.RecordsThePagesFaceTrackWhileCapturing'
