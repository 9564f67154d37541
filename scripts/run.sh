#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The program, its shipped database and the simulated device for trying it without hardware.
BUILD_TARGETS="tolvek tolvek_simdevice" bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec ./build/app/tolvek "$@"
