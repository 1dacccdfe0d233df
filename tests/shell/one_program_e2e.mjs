// One program per per-user folder, with the real `ombrel --headless`: a second start on the same
// folder says so and ends with 0, leaving the running pet and its files alone; a start by the
// updater waits for the lock while the program it replaces ends.
// Usage: node one_program_e2e.mjs PATH_TO_OMBREL
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';

const binary = process.argv[2];

// A running program with its input held open: call(cmd) answers the reply to that request.
function start(home, extraEnv = {}) {
  const child = spawn(binary, ['--headless'], {
    env: { PATH: process.env.PATH, HOME: home, TZ: 'UTC', ...extraEnv },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const replies = new Map();
  const waiting = new Map();
  createInterface({ input: child.stdout }).on('line', (line) => {
    const parsed = JSON.parse(line);
    if (!('id' in parsed)) return;
    replies.set(parsed.id, parsed);
    waiting.get(parsed.id)?.(parsed);
  });
  let stdout = '';
  child.stdout.on('data', (d) => { stdout += d; });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdin.on('error', () => {});  // a program that ended takes no more lines
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  let nextId = 1;
  return {
    call(cmd, args = {}) {
      const id = nextId++;
      const answer = new Promise((resolve) => waiting.set(id, resolve));
      child.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
      return answer;
    },
    exited,
    stdout: () => stdout,
    stderr: () => stderr,
    close() { child.stdin.end(); return exited; },
  };
}

const home = mkdtempSync(join(tmpdir(), 'ombrel-one-'));
const petFile = join(home, '.local/share/com.corvane.desktop/petstate.json');
try {
  const first = start(home);
  assert.equal((await first.call('record_interaction', { kind: 'pat' })).ok, true);
  const before = readFileSync(petFile, 'utf8');

  // A second start, its input held open: one line, exit code 0, nothing read or written.
  const second = start(home);
  const outcome = await Promise.race([
    second.exited.then((code) => ({ code })),
    second.call('get_state').then((reply) => ({ reply })),
  ]);
  assert.deepEqual(outcome, { code: 0 }, 'the second start ends instead of answering');
  assert.match(second.stderr(), /^ombrel: the pet is already running \(.*com\.corvane\.desktop\)\n$/);
  assert.equal(second.stdout(), '');
  assert.equal(readFileSync(petFile, 'utf8'), before, 'the second start saved nothing');
  second.close();

  // The first still runs and keeps its pet.
  const state = await first.call('get_state');
  assert.equal(state.ok, true);

  // The updater's restart: started while the old program still runs, it waits for it to end.
  const next = start(home, { OMBREL_REPLACING_PROGRAM: '1' });
  assert.equal((await first.call('quit_app')).ok, true);
  assert.equal(await first.close(), 0);
  const answer = await next.call('get_state');
  assert.equal(answer.ok, true, next.stderr());
  assert.doesNotMatch(next.stderr(), /already running/, 'the restart is not refused');
  assert.equal(await next.close(), 0);
  console.log('one program per folder: ok');
} finally {
  rmSync(home, { recursive: true, force: true });
}
