// Drives the real `ombrel --headless` through its JSON lines: start(binary, home, args) runs one
// program with HOME set to home and the time zone UTC; with { captureStderr: true } its standard
// error is kept for stderr() instead of passed through. The MCP endpoint stays off (an mcp.json
// saying so is written when the folder has none), so programs of parallel tests do not contend
// for its port; { mcp: true } leaves the folder as it is.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as delay } from 'node:timers/promises';

// Generous: the program ends at once, but the machine may be loaded. The wait's timer does not
// keep the test alive once the program ended.
const EXIT_WAIT_MS = 120000;

// One running program: send(line) answers the output lines up to and including the reply that
// carries the request's id (events come before it, in emission order).
export function start(binary, home, extraArgs = [], { captureStderr = false, mcp = false, env = {} } = {}) {
  const appDir = join(home, '.local/share/com.corvane.desktop');
  if (!mcp && !existsSync(join(appDir, 'mcp.json'))) {
    mkdirSync(appDir, { recursive: true, mode: 0o700 });
    writeFileSync(join(appDir, 'mcp.json'), '{\n  "enabled": false,\n  "port": 9420,\n  "token": ""\n}', { mode: 0o600 });
  }
  const child = spawn(binary, ['--headless', ...extraArgs], {
    env: { PATH: process.env.PATH, HOME: home, TZ: 'UTC', ...env },
    stdio: ['pipe', 'pipe', captureStderr ? 'pipe' : 'inherit'],
  });
  let errors = '';
  if (captureStderr) child.stderr.on('data', (bytes) => { errors += bytes.toString('utf8'); });
  const lines = [];
  const raw = new Map();  // reply id -> the reply's exact text
  const bytes = [];  // everything written, as it came
  child.stdout.on('data', (chunk) => bytes.push(chunk));
  let wake = null;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const parsed = JSON.parse(line);
    if ('id' in parsed) raw.set(parsed.id, line);
    lines.push(parsed);
    if (wake) wake();
  });
  // 'close' comes after the output streams ended, so stderr() is whole by then.
  let ended = null;  // how the program ended, once it has and all its output is read
  const exited = new Promise((resolve) => child.on('close', (code, signal) => {
    ended = signal ?? code;
    resolve(code);
    if (wake) wake();
  }));
  let nextId = 1;
  async function until(done) {
    for (;;) {
      const at = lines.findIndex(done);
      if (at >= 0) return lines.splice(0, at + 1);
      if (ended !== null) throw new Error(`the program ended (${ended}) before it answered`);
      await new Promise((resolve) => { wake = resolve; });
    }
  }
  return {
    async call(cmd, args, window) {
      const id = nextId++;
      const request = { id, cmd };
      if (args !== undefined) request.args = args;
      if (window !== undefined) request.window = window;
      child.stdin.write(JSON.stringify(request) + '\n');
      return until((l) => l.id === id);
    },
    raw(text) { child.stdin.write(text + '\n'); },
    text(id) { return raw.get(id); },
    output() { return Buffer.concat(bytes); },
    stderr() { return errors; },
    async next() { return (await until(() => true))[0]; },
    // A reader that stalls: no more of the program's output is read until resumeReading().
    stopReading() { child.stdout.pause(); },
    resumeReading() { child.stdout.resume(); },
    async close() { child.stdin.end(); return exited; },
    // The exit code once the program ends by itself, its input still open; null when it lives on.
    async exitWithInputOpen() {
      const code = await Promise.race([exited, delay(EXIT_WAIT_MS, null, { ref: false })]);
      child.stdin.end();
      if (code === null) child.kill('SIGKILL');
      return code;
    },
  };
}

export const reply = (out) => out[out.length - 1];
export const eventsOf = (out) => out.slice(0, -1);
