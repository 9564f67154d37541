#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test, each test program once more as a whole in a shuffled order,
# the device link's threaded tests under ThreadSanitizer, then the fuzz targets
# for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-test -DCMAKE_BUILD_TYPE=Debug -DTOLVEK_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen TZ=Asia/Shanghai ASAN_OPTIONS=detect_leaks=0
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --timeout 300
# Each test program once as a whole, in a shuffled order: a test that leans on
# what another left behind fails here (ctest runs every test in a process of
# its own). The seed changes daily and is printed, so a failure can be re-run
# with --gtest_shuffle --gtest_random_seed=<seed>.
seed=${TOLVEK_SHUFFLE_SEED:-$(( $(date +%Y%m%d) % 99991 + 1 ))}
echo "shuffled runs: --gtest_shuffle --gtest_random_seed=$seed"
for t in build-test/tests/test_*; do
  [ -f "$t" ] && [ -x "$t" ] || continue
  echo "== $t (seed $seed)"
  timeout 900 "$t" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1
done
# The device link's threads once more under ThreadSanitizer, in a tree of its own.
bash scripts/tsan.sh
if [ -f scripts/fuzz.sh ]; then bash scripts/fuzz.sh; fi
