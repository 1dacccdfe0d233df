#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [BUILD_DIR [extra cmake arguments]].
# BUILD_TARGET=NAME builds that target alone (run.sh builds the program without the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
