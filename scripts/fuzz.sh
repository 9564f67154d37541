#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time (FUZZ_SECONDS, default 60). Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"
BUILD=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVEK_FUZZ=ON -DTOLVEK_TESTS=OFF -DTOLVEK_SANITIZE=OFF >/dev/null
ninja -C "$BUILD" -j "${FUZZ_JOBS:-4}" fuzz_frames fuzz_frames_seeds fuzz_xlsx fuzz_xlsx_seeds

seeds="$BUILD/fuzz/seeds/frames"
corpus="$BUILD/fuzz/corpus/frames"
mkdir -p "$seeds" "$corpus"
"$BUILD/fuzz/fuzz_frames_seeds" "$seeds"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$BUILD/fuzz/fuzz_frames" -max_total_time="$SECONDS_PER_TARGET" -max_len=9000 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/" "$corpus" "$seeds"
echo "fuzz_frames: no crash in ${SECONDS_PER_TARGET} s"

# Workbooks: a memory limit that a bomb the reader let through would cross.
seeds="$BUILD/fuzz/seeds/xlsx"
corpus="$BUILD/fuzz/corpus/xlsx"
mkdir -p "$seeds" "$corpus"
"$BUILD/fuzz/fuzz_xlsx_seeds" "$seeds"
"$BUILD/fuzz/fuzz_xlsx" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=512 \
  -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/" "$corpus" "$seeds"
echo "fuzz_xlsx: no crash in ${SECONDS_PER_TARGET} s"
