#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-test -DCMAKE_BUILD_TYPE=Debug -DTOLVEK_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen TZ=Asia/Shanghai ASAN_OPTIONS=detect_leaks=0
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --timeout 300
if [ -f scripts/fuzz.sh ]; then bash scripts/fuzz.sh; fi
