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

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# fuzz <name> <max_len> <rss_limit_mb>: writes the seeds of fuzz_<name> and runs it
# on its corpus and those seeds.
fuzz() {
  local seeds="$BUILD/fuzz/seeds/$1" corpus="$BUILD/fuzz/corpus/$1"
  mkdir -p "$seeds" "$corpus"
  "$BUILD/fuzz/fuzz_$1_seeds" "$seeds"
  "$BUILD/fuzz/fuzz_$1" -max_total_time="$SECONDS_PER_TARGET" -max_len="$2" -rss_limit_mb="$3" \
    -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/" "$corpus" "$seeds"
  echo "fuzz_$1: no crash in ${SECONDS_PER_TARGET} s"
}

fuzz frames 9000 2048
# Workbooks: a memory limit that a bomb the reader let through would cross.
fuzz xlsx 65536 512
