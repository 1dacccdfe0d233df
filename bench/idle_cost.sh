#!/bin/sh
# Idle cost of the pet on the desktop: runs the real program under Xvfb (with xcompmgr, inside a
# D-Bus session of its own, with a fresh per-user folder holding only an already named pet, so the
# pet is the default toon dog as it stands every day after its first minute) for
# IDLE_SECONDS (60) and reports the CPU share, peak resident memory and proportional set size
# (PSS, which shares each library page among the processes that map it) of the program and of its
# web processes. The same run with the pet window unmapped (so its page draws nothing) is the
# baseline, and the report gives the ratio. The whole desktop's cost adds the X server and the
# compositor, which draw the window's frames too; it is set beside the floor page's, the price of
# any page drawing at the pet's rate: BUILD_DIR/bench/ombrel_floor shows the pet window (the same
# backend, window and web view settings) with a WebGL canvas only cleared 30 times a second.
# CI runs it only once, with short settings (bench.smoke).
#
# Usage: bench/idle_cost.sh [BUILD_DIR]        (default: build)
#   IDLE_SECONDS=N   seconds measured per run
#   WARM_UP_SECONDS=N  seconds the program runs before measuring (8; more on a loaded machine,
#                      where the page may still be starting and its window not yet shown)
#   ROUNDS=N         rounds of the three runs (dog, unmapped, floor), interleaved; every figure is
#                    the median of the rounds (1)
#   OMBREL_BIN=FILE  the program (default: BUILD_DIR/ombrel)
#   FLOOR_BIN=FILE   the floor page's program (default: BUILD_DIR/bench/ombrel_floor)
#   SHOT=FILE        where to keep a screenshot of the desktop with the dog (default: none)
#   FRESH=1          a pet never named, so its naming card stands over the dog (default: a named
#                    pet, the dog alone, as after the first minute)
#
# When the program cannot run on a display (not built, or built without the desktop shell), the
# pet window page alone is measured in headless Chromium instead (bench/idle_cost_page.mjs).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
seconds=${IDLE_SECONDS:-60}
bin=${OMBREL_BIN:-$build/ombrel}
floor_bin=${FLOOR_BIN:-$build/bench/ombrel_floor}
warm_up=${WARM_UP_SECONDS:-8}
rounds=${ROUNDS:-1}
hz=$(getconf CLK_TCK)

page_only() {
  echo "idle_cost: $1; measuring the pet window page in headless Chromium instead" >&2
  cd "$repo" && exec node bench/idle_cost_page.mjs "$seconds"
}

[ -x "$bin" ] || page_only "no program at $bin"
[ -x "$floor_bin" ] || { echo "idle_cost: no floor page program at $floor_bin" >&2; exit 1; }
# A missing tool is a set-up fault, not a reason to measure something else.
for tool in Xvfb xcompmgr dbus-run-session xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "idle_cost: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

# Peak resident KiB and PSS KiB of one process, "HWM PSS" (0 for what cannot be read).
memory_of() {
  hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
  pss=$(sed -n 's/^Pss:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/smaps_rollup" 2>/dev/null || true)
  echo "${hwm:-0} ${pss:-0}"
}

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
    memory=$(memory_of "$pid")
    line=$(cat "/proc/$pid/stat" 2>/dev/null || true)
    [ -n "$line" ] && printf '%s %s\n' "$memory" "$line"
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

# The same line for one process alone, under the class given: share X server and compositor.
sample_one() {
  memory=$(memory_of "$1")
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk -v c="$2" -v memory="$memory" \
    '{ split(memory, m, " "); print c, $12 + $13, m[1], m[2] }'
}

free_display() {
  n=91
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}

# run MODE OUT: MODE is "dog", "still" or "floor"; writes the class lines with CPU share, peak MiB
# and the PSS MiB at the end of the run.
run() {
  mode=$1
  out=$2
  program=$bin
  [ "$mode" = floor ] && program=$floor_bin
  tmp=$(mktemp -d)
  mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  if [ "${FRESH:-0}" != 1 ]; then
    mkdir -p "$tmp/data/com.corvane.desktop"
    now=$(date +%s)
    printf '{"mood": 0.8, "energy": 0.8, "last_interaction": %s, "updated": %s, "name": "Pibbo", "named": true}\n' \
      "$now" "$now" >"$tmp/data/com.corvane.desktop/petstate.json"
  fi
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
    dbus-run-session -- sh -c 'echo $$ >"$1"; exec "$2"' sh "$tmp/pid" "$program" >"$tmp/program.log" 2>&1 &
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
    { sample "$pid"; sample_one "$xvfb" xserver; sample_one "$comp" compositor; } >"$tmp/before"
    start=$(date +%s.%N)
    sleep "$seconds"
    { sample "$pid"; sample_one "$xvfb" xserver; sample_one "$comp" compositor; } >"$tmp/after"
    stop=$(date +%s.%N)
    # A page whose web process ended meanwhile (it happens under heavy load) measured nothing.
    if [ "$mode" != still ] && ! grep -q '^web ' "$tmp/after"; then
      echo "idle_cost: the $mode run's web process was gone at its end" >&2
      status=3
    fi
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
# measure MODE OUT: run, and once more when the page's process did not last the run.
measure() {
  status=0
  run "$1" "$2" || status=$?
  [ "$status" = 3 ] && { status=0; run "$1" "$2" || status=$?; }
  [ "$status" = 3 ] && status=0  # twice: kept, with the warning
  return "$status"
}
r=1
while [ "$r" -le "$rounds" ]; do
  measure dog "$work/dog.$r" || page_only "the desktop program cannot run here"
  measure still "$work/still.$r" || page_only "the desktop program cannot run here"
  measure floor "$work/floor.$r" || { echo "idle_cost: the floor page program cannot run" >&2; exit 1; }
  r=$((r + 1))
done
# Each class's figures, every column the median of the rounds.
for mode in dog still floor; do
  cat "$work/$mode".* | awk -v rounds="$rounds" '
    { n[$1]++; for (i = 2; i <= 4; i++) v[$1, i, n[$1]] = $i }
    END {
      for (c in n) {
        line = c
        for (i = 2; i <= 4; i++) {
          k = n[c]
          for (a = 1; a <= k; a++) x[a] = v[c, i, a]
          for (a = 2; a <= k; a++) for (b = a; b > 1 && x[b - 1] > x[b]; b--) { t = x[b]; x[b] = x[b - 1]; x[b - 1] = t }
          med = (k % 2) ? x[(k + 1) / 2] : (x[k / 2] + x[k / 2 + 1]) / 2
          line = line " " med
        }
        print line
      }
    }' >"$work/$mode"
  grep -v '^xserver \|^compositor ' "$work/$mode" >"$work/$mode.own" || true
done

[ "$rounds" -gt 1 ] && echo "Medians of $rounds interleaved rounds."
[ "${FRESH:-0}" = 1 ] && echo "A pet never named: its naming card stands over the dog."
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
' "$work/still.own" "$work/dog.own"
sort "$work/floor.own" | awk '{ line = line sprintf("%s%s %.1f %%", sep, $1, 100 * $2); sep = ", " }
  END { print "floor page, CPU by process: " line }'
echo "process  | dog: PSS MiB | window unmapped: PSS MiB   (at the end of each run)"
awk '
  NR == FNR { still[$1] = $4; next }
  { printf "%-8s | %6.0f       | %6.0f\n", $1, $4, still[$1]; d += $4; s += still[$1] }
  END { printf "all      | %6.0f       | %6.0f\n", d, s }
' "$work/still.own" "$work/dog.own"
echo "The whole desktop: the program (all its processes above), the X server and the compositor"
echo "part       | dog: CPU, PSS MiB | window unmapped: CPU, PSS MiB | floor page: CPU, PSS MiB"
awk '
  FILENAME ~ /still$/ { m = "still" } FILENAME ~ /floor$/ { m = "floor" } FILENAME ~ /dog$/ { m = "dog" }
  {
    c = ($1 == "xserver" || $1 == "compositor") ? $1 : "program"
    cpu[m, c] += $2; pss[m, c] += $4; cpu[m, "all"] += $2; pss[m, "all"] += $4
  }
  END {
    split("program xserver compositor all", parts, " ")
    split("program|X server|compositor|all", names, "|")
    for (i = 1; i <= 4; i++) {
      c = parts[i]
      printf "%-10s | %6.1f %%, %6.0f    | %6.1f %%, %6.0f                | %6.1f %%, %6.0f\n", names[i],
        100 * cpu["dog", c], pss["dog", c], 100 * cpu["still", c], pss["still", c],
        100 * cpu["floor", c], pss["floor", c]
    }
    ratio = cpu["floor", "all"] > 0 ? sprintf("%.2f", cpu["dog", "all"] / cpu["floor", "all"]) : "-"
    over = cpu["floor", "all"] - cpu["still", "all"]
    beyond = over > 0 ? sprintf("%.2f", (cpu["dog", "all"] - cpu["still", "all"]) / over) : "-"
    mem = pss["floor", "all"] > 0 ? sprintf("%.2f", pss["dog", "all"] / pss["floor", "all"]) : "-"
    printf "dog over floor page, whole desktop: CPU %s (beyond the unmapped baseline %s), PSS %s\n",
      ratio, beyond, mem
  }
' "$work/dog" "$work/still" "$work/floor"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
