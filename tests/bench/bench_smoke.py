#!/usr/bin/env python3
"""Runs every script under bench/ once, with short settings, one after the other, and checks that
each ends well and prints its result line; how fast anything ran is not judged. The scripts that
need a display start their own Xvfb, as the end-to-end tests do. A script under bench/ that RUNS
does not name (and HELPERS does not account for) fails the test, so a new benchmark joins here.

Usage: bench_smoke.py BUILD_DIR [SCRIPT...]        (default: every script of RUNS)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import e2e_harness as harness  # noqa: E402

# Generous, for a loaded machine: the short settings take seconds to a minute each.
SCRIPT_TIMEOUT = 300

# Each script's run: its command line and environment ({repo}, {build}, {python} and {tmp}, a
# folder of the run's own, are filled in), the line that shows it measured (a regular
# expression searched line by line), and a path without which it is skipped.
RUNS = {
    "headless_start.sh": {
        "argv": ["sh", "{repo}/bench/headless_start.sh", "{build}/ombrel"],
        "env": {"ROUNDS": "1"},
        "result": r"wall [\d.]+ ms, processor (?!0(\.0+)? ms)[\d.]+ ms",
    },
    "mcp_load.mjs": {
        "argv": ["node", "{repo}/bench/mcp_load.mjs", "{build}"],
        "env": {"CALLS": "2000", "SDK_CALLS": "2000", "LATENCY_CALLS": "200"},
        "result": r"^ratio at 16 connections: [\d.]+x",
    },
    "mcp_hostile.mjs": {
        "argv": ["node", "{repo}/bench/mcp_hostile.mjs", "{build}"],
        "env": {"SAMPLES": "5"},
        "result": r"^RSS at the end: [\d.]+ MiB",
    },
    # A soak's own verdict on what it saw is not the smoke test's: 1 says an invariant failed.
    "desktop_soak.py": {
        "argv": ["{python}", "{repo}/bench/desktop_soak.py", "--minutes", "0.5", "--program", "{build}/ombrel",
                 "--out", "{tmp}/soak"],
        "env": {},
        "codes": (0, 1),
        "result": r"^drawn_inside_monitor: \d+ checks",
    },
    "mcp_held_slots.mjs": {
        "argv": ["node", "{repo}/bench/mcp_held_slots.mjs", "{build}"],
        "env": {"SAMPLES": "5"},
        "result": r"^approved agent's worst time under \d+ held connections: ",
    },
    "idle_cost.sh": {
        "argv": ["sh", "{repo}/bench/idle_cost.sh", "{build}"],
        "env": {"IDLE_SECONDS": "2", "WARM_UP_SECONDS": "10"},
        "result": r"^dog over floor page, whole desktop: CPU [\d.]+",
    },
    "idle_cost_page.mjs": {
        "argv": ["node", "{repo}/bench/idle_cost_page.mjs", "1"],
        "env": {},
        "result": r"^all +\| +[\d.]+ %",
    },
    "startup_time.py": {
        "argv": ["{python}", "{repo}/bench/startup_time.py", "{build}/ombrel"],
        "env": {"ROUNDS": "1"},
        "result": r"pet window viewable [\d.]+ s, first frame [\d.]+ s",
    },
    "pose_pixels.py": {
        "argv": ["{python}", "{repo}/bench/pose_pixels.py", "{build}/ombrel", "{build}/ombrel"],
        "env": {"SHOTS": "1", "KEEP": "{tmp}"},
        "result": r"new against old: naming card \d+; dog",
    },
    # The fuzz targets come from a clang tree of their own, which scripts/test.sh builds after
    # this tree's tests: used as it stands when it is there.
    "fuzz.sh": {
        "argv": ["bash", "{repo}/bench/fuzz.sh", "1"],
        "env": {"BUILD_DIR": "{repo}/build-fuzz", "NO_BUILD": "1"},
        "result": r"^fuzz: strict_json: nothing found",
        "needs": "{repo}/build-fuzz/fuzz/fuzz_strict_json",
    },
}
# Scripts that the runs above start themselves.
HELPERS = {"bench_server.mjs": "mcp_load.mjs", "mcp_sdk_server.mjs": "mcp_load.mjs"}
SCRIPT_ENDINGS = (".sh", ".mjs", ".js", ".py")


def fill(text, places):
    return text.format(**places)


def run_one(name, run, build, processes):
    """None when the script ran and printed its result line, else what went wrong."""
    tmp = tempfile.mkdtemp(prefix="ombrel-bench-smoke-")
    try:
        places = {"repo": REPO, "build": build, "python": sys.executable, "tmp": tmp}
        needs = run.get("needs")
        if needs and not os.path.exists(fill(needs, places)):
            print("%s: skipped, there is no %s" % (name, fill(needs, places)), flush=True)
            return None
        env = dict(os.environ, **{k: fill(v, places) for k, v in run["env"].items()})
        started = time.monotonic()
        process = processes.start([fill(a, places) for a in run["argv"]], cwd=REPO, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            out, _ = process.communicate(timeout=SCRIPT_TIMEOUT)
        except subprocess.TimeoutExpired:
            processes.end(process)
            return "did not end within %d s" % SCRIPT_TIMEOUT
        processes.end(process)
        text = out.decode("utf-8", "replace")
        result = next((line for line in text.splitlines() if re.search(run["result"], line)), None)
        if process.returncode not in run.get("codes", (0,)) or result is None:
            tail = "\n".join(text.splitlines()[-40:])
            return "ended with %d%s; its output's end:\n%s" % (
                process.returncode, "" if result else ", no line matches " + run["result"], tail)
        print("%s: %.0f s: %s" % (name, time.monotonic() - started, result.strip()), flush=True)
        return None
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) < 2 or any(name not in RUNS for name in sys.argv[2:]):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    chosen = sys.argv[2:] or list(RUNS)
    scripts = sorted(f for f in os.listdir(os.path.join(REPO, "bench")) if f.endswith(SCRIPT_ENDINGS))
    failures = ["%s: not in the smoke test's table" % f
                for f in scripts if f not in RUNS and f not in HELPERS]
    processes = harness.Processes()
    try:
        for name in chosen:
            problem = run_one(name, RUNS[name], build, processes)
            if problem:
                failures.append("%s: %s" % (name, problem))
    finally:
        processes.end_all()
    for failure in failures:
        print("FAILED " + failure, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
