#!/usr/bin/env bash
# Sets up, builds the program (not the tests) and starts the pet. Arguments go to the program
# (for example --headless). Set-up and build neither read standard input nor write to standard
# output, so both belong to the program: its JSON lines can be piped in and out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh </dev/null >&2
BUILD_TARGET=ombrel scripts/build.sh build </dev/null >&2
exec build/ombrel "$@"
