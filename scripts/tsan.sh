#!/usr/bin/env bash
# Builds the device link's tests with ThreadSanitizer in a tree of its own
# (build-tsan) and runs their threaded tests: the receive thread, the worker,
# the hand-overs to the user-interface thread and the traffic view. Any report
# fails the run. Qt is not built with the sanitizer; scripts/tsan.supp lists
# the reports that come from inside Qt only (see there).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS=test_devicelink bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVEK_TSAN=ON -DTOLVEK_SANITIZE=OFF
export QT_QPA_PLATFORM=offscreen TZ=Asia/Shanghai
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
# The tests that drive the link's threads: the receive thread and the worker
# under bursts and stops, answers ending waits, notices handed over, the
# traffic view coming and going while the worker sends.
filter=${TOLVEK_TSAN_FILTER:-'TrafficLinkTest.*:RecordStoreTest.*:LinkTest.Burst*:LinkTest.Shutdown*:LinkTest.Wait*:LinkTest.OnlyTheExpected*:LinkTest.Status5*:LinkTest.CallNotices*:LinkTest.RepeatedCall*:LinkTest.DatagramFromAnother*:LinkTest.KeepAliveLogout*:LinkTest.StateSync*'}
timeout 900 build-tsan/tests/test_devicelink --gtest_filter="$filter" --gtest_brief=1
