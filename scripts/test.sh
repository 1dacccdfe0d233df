#!/usr/bin/env bash
# Sets up, builds and runs every test; then the unit tests again under ASan and UBSan, and the
# fuzz targets over their corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# Line tables only (-g1) in the optimized trees: backtraces keep functions, files and lines,
# and the compiles take about half the CPU time of full debug information.
line_tables=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

scripts/build.sh build "${line_tables[@]}"
(cd build && ctest --output-on-failure -j "$jobs")

BUILD_TARGET=ombrel_unit_tests scripts/build.sh build-asan -DOMBREL_SANITIZE=ON -DOMBREL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L unit)

# The fuzz targets over their committed corpus (each input once), in a clang build tree of its own.
BUILD_TARGET=ombrel_fuzz_targets scripts/build.sh build-fuzz -DOMBREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  "${line_tables[@]}"
(cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)
