#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [BUILD_DIR [extra cmake arguments]].
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir"
