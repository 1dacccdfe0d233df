#!/usr/bin/env bash
# Sets up, builds and starts the pet. Arguments go to the program (for example --headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/ombrel "$@"
