#!/bin/sh
# Idle cost of the pet on the desktop: runs the real program under Xvfb (with xcompmgr, inside a
# D-Bus session of its own, with a fresh per-user folder, so the pet is the default toon dog) for
# IDLE_SECONDS (60) and reports the CPU share, peak resident memory and proportional set size
# (PSS, which shares each library page among the processes that map it) of the program and of its
# web processes. The same run with the pet window unmapped (so its page draws nothing) is the
# baseline, and the report gives the ratio. Not run by CI.
#
# Usage: bench/idle_cost.sh [BUILD_DIR]        (default: build)
#   IDLE_SECONDS=N   seconds measured per run
#   WARM_UP_SECONDS=N  seconds the program runs before measuring (8; more on a loaded machine,
#                      where the page may still be starting and its window not yet shown)
#   OMBREL_BIN=FILE  the program (default: BUILD_DIR/ombrel)
#   SHOT=FILE        where to keep a screenshot of the desktop with the dog (default: none)
#
# When the program cannot run on a display (not built, or built without the desktop shell), the
# pet window page alone is measured in headless Chromium instead (bench/idle_cost_page.mjs).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
seconds=${IDLE_SECONDS:-60}
bin=${OMBREL_BIN:-$build/ombrel}
warm_up=${WARM_UP_SECONDS:-8}
hz=$(getconf CLK_TCK)

page_only() {
  echo "idle_cost: $1; measuring the pet window page in headless Chromium instead" >&2
  cd "$repo" && exec node bench/idle_cost_page.mjs "$seconds"
}

[ -x "$bin" ] || page_only "no program at $bin"
# A missing tool is a set-up fault, not a reason to measure something else.
for tool in Xvfb xcompmgr dbus-run-session xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "idle_cost: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

# CPU ticks, peak resident KiB and PSS KiB of a process tree, one line per class:
#   CLASS TICKS PEAK_KIB PSS_KIB      (classes: program, web, network, other; PSS summed)
# One read of every stat file finds the tree; only its own processes' memory files are read, so a
# sample stays short on a machine with many processes.
sample() {
  for pid in $(cat /proc/[0-9]*/stat 2>/dev/null | awk -v root="$1" '
    {
      open_at = index($0, " ("); close_at = 0
      for (i = length($0); i > 0; i--) if (substr($0, i, 1) == ")") { close_at = i; break }
      pid = substr($0, 1, open_at - 1)
      split(substr($0, close_at + 2), f, " ")
      ppid[pid] = f[2]
    }
    END {
      keep[root] = 1
      do { grown = 0
        for (p in ppid) if (!(p in keep) && (ppid[p] in keep)) { keep[p] = 1; grown = 1 }
      } while (grown)
      for (p in keep) print p
    }'); do
    d=/proc/$pid
    hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "$d/status" 2>/dev/null || true)
    pss=$(sed -n 's/^Pss:[[:space:]]*\([0-9]*\).*/\1/p' "$d/smaps_rollup" 2>/dev/null || true)
    line=$(cat "$d/stat" 2>/dev/null || true)
    [ -n "$line" ] && printf '%s %s %s\n' "${hwm:-0}" "${pss:-0}" "$line"
  done | awk -v root="$1" '
    {
      hwm = $1; pss = $2; rest = substr($0, length($1) + length($2) + 3)
      open_at = index(rest, " ("); close_at = 0
      for (i = length(rest); i > 0; i--) if (substr(rest, i, 1) == ")") { close_at = i; break }
      pid = substr(rest, 1, open_at - 1)
      comm = substr(rest, open_at + 2, close_at - open_at - 2)
      split(substr(rest, close_at + 2), f, " ")
      c = (pid == root) ? "program" : (comm ~ /^WebKitWebProces/) ? "web" \
        : (comm ~ /^WebKitNetworkPr/) ? "network" : "other"
      t[c] += f[12] + f[13]; if (hwm > m[c]) m[c] = hwm; s[c] += pss
    }
    END { for (c in t) print c, t[c], m[c], s[c] }'
}

free_display() {
  n=91
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}

# run MODE OUT: MODE is "dog" or "still"; writes the class lines with CPU share, peak MiB and the
# PSS MiB at the end of the run.
run() {
  mode=$1
  out=$2
  tmp=$(mktemp -d)
  mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  n=$(free_display)
  Xvfb ":$n" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  i=0
  until DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 100 ] || { kill "$xvfb"; echo "idle_cost: Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done
  DISPLAY=":$n" xcompmgr >/dev/null 2>&1 &
  comp=$!
  HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/runtime \
    DISPLAY=":$n" NO_AT_BRIDGE=1 \
    dbus-run-session -- sh -c 'echo $$ >"$1"; exec "$2"' sh "$tmp/pid" "$bin" >"$tmp/program.log" 2>&1 &
  session=$!
  sleep "$warm_up"
  pid=$(cat "$tmp/pid" 2>/dev/null || echo 0)
  status=0
  if [ "$pid" = 0 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "idle_cost: the program did not stay up:" >&2
    tail -n 5 "$tmp/program.log" >&2
    status=2
  else
    windows=$(DISPLAY=":$n" xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true)
    if [ -z "$windows" ]; then
      echo "idle_cost: the program shows no window" >&2
      status=2
    fi
    if [ "$mode" = still ]; then
      for w in $windows; do DISPLAY=":$n" xdotool windowunmap "$w"; done
    fi
    sample "$pid" >"$tmp/before"
    start=$(date +%s.%N)
    sleep "$seconds"
    sample "$pid" >"$tmp/after"
    stop=$(date +%s.%N)
    if [ "$mode" = dog ] && [ -n "${SHOT:-}" ]; then
      DISPLAY=":$n" import -window root "$SHOT" 2>/dev/null || true
    fi
    awk -v hz="$hz" -v start="$start" -v stop="$stop" '
      NR == FNR { before[$1] = $2; next }
      { printf "%s %.4f %.1f %.1f\n", $1, ($2 - before[$1]) / hz / (stop - start), $3 / 1024, $4 / 1024 }
    ' "$tmp/before" "$tmp/after" >"$out"
    kill -TERM "$pid" 2>/dev/null || true
  fi
  wait "$session" 2>/dev/null || true
  kill "$comp" "$xvfb" 2>/dev/null || true
  wait "$comp" "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
  return $status
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run dog "$work/dog" || page_only "the desktop program cannot run here"
run still "$work/still" || page_only "the desktop program cannot run here"

echo "Pet on the desktop under Xvfb, $seconds s each (CPU share of one core; peak resident memory)"
echo "process  | dog: CPU, peak MiB | window unmapped: CPU, peak MiB | CPU ratio"
awk '
  NR == FNR { still[$1] = $2; still_mib[$1] = $3; next }
  {
    ratio = still[$1] > 0 ? sprintf("%.1f", $2 / still[$1]) : "-"
    printf "%-8s | %6.1f %%, %6.0f  | %6.1f %%, %6.0f              | %s\n",
      $1, 100 * $2, $3, 100 * still[$1], still_mib[$1], ratio
    d += $2; s += still[$1]
  }
  END { printf "all      | %6.1f %%          | %6.1f %%                      | %s\n",
        100 * d, 100 * s, (s > 0 ? sprintf("%.1f", d / s) : "-") }
' "$work/still" "$work/dog"
echo "process  | dog: PSS MiB | window unmapped: PSS MiB   (at the end of each run)"
awk '
  NR == FNR { still[$1] = $4; next }
  { printf "%-8s | %6.0f       | %6.0f\n", $1, $4, still[$1]; d += $4; s += still[$1] }
  END { printf "all      | %6.0f       | %6.0f\n", d, s }
' "$work/still" "$work/dog"
