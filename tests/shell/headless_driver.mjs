// Drives the real `ombrel --headless` through its JSON lines: start(binary, home, args) runs one
// program with HOME set to home and the time zone UTC; with { captureStderr: true } its standard
// error is kept for stderr() instead of passed through.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

// One running program: send(line) answers the output lines up to and including the reply that
// carries the request's id (events come before it, in emission order).
export function start(binary, home, extraArgs = [], { captureStderr = false } = {}) {
  const child = spawn(binary, ['--headless', ...extraArgs], {
    env: { PATH: process.env.PATH, HOME: home, TZ: 'UTC' },
    stdio: ['pipe', 'pipe', captureStderr ? 'pipe' : 'inherit'],
  });
  let errors = '';
  if (captureStderr) child.stderr.on('data', (bytes) => { errors += bytes.toString('utf8'); });
  const lines = [];
  const raw = new Map();  // reply id -> the reply's exact text
  let wake = null;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const parsed = JSON.parse(line);
    if ('id' in parsed) raw.set(parsed.id, line);
    lines.push(parsed);
    if (wake) wake();
  });
  // 'close' comes after the output streams ended, so stderr() is whole by then.
  const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  let nextId = 1;
  async function until(done) {
    for (;;) {
      const at = lines.findIndex(done);
      if (at >= 0) return lines.splice(0, at + 1);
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
    stderr() { return errors; },
    async next() { return (await until(() => true))[0]; },
    async close() { child.stdin.end(); return exited; },
  };
}

export const reply = (out) => out[out.length - 1];
export const eventsOf = (out) => out.slice(0, -1);
