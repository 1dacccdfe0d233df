#!/usr/bin/env bash
# Runs the fuzz targets of tests/fuzz for a chosen time, each in a process of its own (one core
# each, so at most as many cores as targets), starting from the committed corpus. New inputs
# collect in BUILD_DIR/fuzz-runs/TARGET/; with --merge, those that reach new code are added to
# the committed corpus (tests/fuzz/corpus/TARGET). A crash, leak, time-out or broken rule leaves
# its input as BUILD_DIR/fuzz-runs/TARGET/crash-* (or leak-, timeout-, oom-) and makes the run fail.
# CI runs each target over its corpus only (ctest -L fuzz in the fuzz build tree), and this script
# once for a second when that tree is there (bench.smoke, with NO_BUILD=1).
#
# Usage: bench/fuzz.sh [--merge] [SECONDS [TARGET...]]   (default: 600 seconds, every target)
#   targets: request_line, invoke_payload, strict_json
#   BUILD_DIR=DIR        the fuzz build tree (default: build-fuzz)
#   NO_BUILD=1           run the targets as BUILD_DIR holds them, without building it first
#   FUZZ_OPTIONS="..."   more libFuzzer options for every target
#   TMPDIR=DIR           where the targets make their per-user folders (default: /dev/shm when
#                        it is there: the program syncs every save, which a disk makes slow)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

merge=0
if [ "${1:-}" = --merge ]; then merge=1; shift; fi
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(request_line invoke_payload strict_json)
build=${BUILD_DIR:-build-fuzz}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
# Deep nesting needs room: a line 50,000 deep is 100 KB.
max_len=131072

[ "${NO_BUILD:-0}" = 1 ] || scripts/build.sh "$build" -DOMBREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++

pids=()
for t in "${targets[@]}"; do
  bin=$build/fuzz/fuzz_$t
  corpus=tests/fuzz/corpus/$t
  [ -x "$bin" ] && [ -d "$corpus" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  runs=$build/fuzz-runs/$t
  mkdir -p "$runs/new"
  # New inputs go to the first folder; the committed corpus is only read.
  # shellcheck disable=SC2086
  "$bin" -max_total_time="$seconds" -max_len=$max_len -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$runs/" ${FUZZ_OPTIONS:-} "$runs/new" "$corpus" >"$runs/log" 2>&1 &
  pids+=($!)
  echo "fuzz: $t for ${seconds}s (log: $runs/log)"
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz: $t: nothing found ($(ls "$build/fuzz-runs/$t/new" | wc -l) new inputs)"
  else
    failed=1
    echo "fuzz: $t FOUND A FAULT; see $build/fuzz-runs/$t/log and its crash-* file" >&2
    tail -n 40 "$build/fuzz-runs/$t/log" >&2
  fi
done

if [ $merge = 1 ]; then
  for t in "${targets[@]}"; do
    "$build/fuzz/fuzz_$t" -merge=1 -max_len=$max_len "tests/fuzz/corpus/$t" "$build/fuzz-runs/$t/new" \
      >"$build/fuzz-runs/$t/merge.log" 2>&1
    echo "fuzz: $t: corpus now $(ls "tests/fuzz/corpus/$t" | wc -l) inputs"
  done
fi
exit $failed
