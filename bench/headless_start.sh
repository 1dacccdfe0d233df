#!/bin/sh
# Start-up of `ombrel --headless` with one request: the wall time from start until it has
# answered one get_state and ended at the end of its input, and the processor time it took. Each
# program given runs once per round, the programs interleaved, so a varying load falls on all of
# them alike; the report gives the median of the rounds. CI runs it only once, with short
# settings (bench.smoke).
#
# Usage: bench/headless_start.sh [PROGRAM...]        (default: build/ombrel)
#   ROUNDS=N   rounds (15)
#   STATE_DIR=DIR  where the fresh per-user folders go (default: /dev/shm when there is one, so
#                  the disk's flushes of the first state files, shared with the machine, stay out)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-15}
[ $# -gt 0 ] || set -- "$repo/build/ombrel"
for bin in "$@"; do
  [ -x "$bin" ] || { echo "headless_start: no program at $bin" >&2; exit 1; }
done

state_dir=${STATE_DIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$state_dir/headless_start.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
request='{"id": 1, "cmd": "get_state"}'

# One run: "WALL_MS CPU_MS" of the program with a fresh per-user folder of its own. The processor
# time is the child's own, from wait4's rusage in microseconds: a start of a few milliseconds is
# below the 10 ms steps of /usr/bin/time.
run_once() {
  home=$(mktemp -d "$work/home.XXXXXX")
  python3 -c '
import os, sys, time
program, home, request = sys.argv[1:4]
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
           XDG_CACHE_HOME=home + "/.cache")
read_end, write_end = os.pipe()
os.write(write_end, (request + "\n").encode())
os.close(write_end)
out = os.open(home + "/out", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
start = time.monotonic_ns()
pid = os.posix_spawn(program, [program, "--headless"], env,
                     file_actions=[(os.POSIX_SPAWN_DUP2, read_end, 0), (os.POSIX_SPAWN_DUP2, out, 1)])
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic_ns() - start
print("%.1f %.2f" % (wall / 1e6, (usage.ru_utime + usage.ru_stime) * 1e3))
' "$1" "$home" "$request" >"$home/times"
  grep -q '"ok":true' "$home/out" || { echo "headless_start: $1 did not answer" >&2; exit 1; }
  cat "$home/times"
  rm -rf "$home"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

i=0
while [ "$i" -lt "$rounds" ]; do
  n=0
  for bin in "$@"; do
    run_once "$bin" >>"$work/times.$n"
    n=$((n + 1))
  done
  i=$((i + 1))
done

echo "headless start with one request, median of $rounds interleaved rounds (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
n=0
for bin in "$@"; do
  wall=$(cut -d' ' -f1 "$work/times.$n" | median)
  cpu=$(cut -d' ' -f2 "$work/times.$n" | median)
  libs=$(ldd "$bin" 2>/dev/null | wc -l)
  echo "  $bin: wall ${wall} ms, processor ${cpu} ms, $libs shared objects linked"
  n=$((n + 1))
done
