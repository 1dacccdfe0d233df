// The local runtime through the real `ombrel --headless`: with a fake server program in
// local-brain/runtime and a sparse model of the exact size, the program starts the server at
// start-up with its arguments, makes it the brain and chats through it; the server outlives the
// program and the next start reuses it. With the older model and the local brain chosen, the
// upgrade announces itself, writes its standard-error line when the download fails (no address is
// built into test builds), keeps the older model and stops the server that still serves it. The
// runtime's port is one the system found free, given in OMBREL_LOCAL_BRAIN_PORT.
// Usage: node local_brain_headless_e2e.mjs PATH_TO_OMBREL PATH_TO_FAKE_SERVER
import { spawn } from 'node:child_process';
import { chmodSync, closeSync, copyFileSync, existsSync, ftruncateSync, mkdirSync, mkdtempSync, openSync,
  readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import assert from 'node:assert/strict';
import { start as startProgram, reply } from '../shell/headless_driver.mjs';

const [binary, fakeServer] = process.argv.slice(2);
const MODEL = 'Qwen3-4B-Q4_K_M.gguf';
const OLD_MODEL = 'Qwen3-0.6B-Q8_0.gguf';
const MODEL_SIZE = 2497280256;
const WAIT_MS = 120000;  // generous: the machine may be loaded

const homes = [];
const pids = [];  // processes to end at the end, whatever happens

const port = await new Promise((resolve, reject) => {
  const probe = createServer();
  probe.once('error', reject);
  probe.listen(0, '127.0.0.1', () => {
    const { port: free } = probe.address();
    probe.close(() => resolve(free));
  });
});
const env = { OMBREL_LOCAL_BRAIN_PORT: String(port) };
const localUrl = `http://127.0.0.1:${port}/v1`;

function freshHome(brain) {
  const home = mkdtempSync(join(tmpdir(), 'ombrel-local-e2e-'));
  homes.push(home);
  const appDir = join(home, '.local/share/com.corvane.desktop');
  const dir = join(appDir, 'local-brain');
  const runtime = join(dir, 'runtime');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const server = join(runtime, 'llama-server');
  copyFileSync(fakeServer, server);
  chmodSync(server, 0o755);
  writeFileSync(join(appDir, 'brain.json'), JSON.stringify(brain));
  return { home, dir, runtime, server, read: (name) => readFileSync(join(appDir, name), 'utf8') };
}

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
const runsOf = (runtime) => readFileSync(join(runtime, 'starts.txt'), 'utf8').split('--\n').filter((r) => r);

async function until(what, check) {
  const end = Date.now() + WAIT_MS;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(20);
  }
}

// Reads the program's lines until the event comes; answers the lines read.
async function nextEvent(app, name) {
  const seen = [];
  for (;;) {
    const line = await app.next();
    seen.push(line);
    if (line.event === name) return seen;
  }
}

try {
  // Installed: started at start-up, made the brain, chatted through, and found again next time.
  {
    const { home, dir, runtime, read } = freshHome({ provider: 'offline' });
    const model = openSync(join(dir, MODEL), 'w');
    ftruncateSync(model, MODEL_SIZE);
    closeSync(model);

    const first = startProgram(binary, home, [], { captureStderr: true, env });
    await nextEvent(first, 'brain-options-changed');
    const pid = Number(readFileSync(join(runtime, 'pid.txt'), 'utf8'));
    pids.push(pid);
    const brain = JSON.parse(read('brain.json'));
    assert.equal(brain.provider, 'local');
    assert.equal(brain.base_url, localUrl);
    assert.deepEqual(runsOf(runtime), [[
      '-m', join(dir, MODEL), '--host', '127.0.0.1', '--port', String(port), '-c', '4096', '--jinja',
      '--sleep-idle-seconds', '300', '-ngl', '0', `LD_LIBRARY_PATH=${runtime}`, ''].join('\n')]);

    const out = await first.call('chat_message', { text: '你是谁' });
    assert.equal(reply(out).value.say, '我是本地大脑～', first.stderr());
    assert.equal(await first.close(), 0);
    assert.ok(alive(pid), 'the server outlives the program');

    const second = startProgram(binary, home, [], { captureStderr: true, env });
    await nextEvent(second, 'brain-options-changed');
    assert.equal(runsOf(runtime).length, 1, 'the running server is reused');
    assert.equal(await second.close(), 0);
    process.kill(pid, 'SIGKILL');
  }

  // The upgrade from the older model fails to download, and only the old-model server goes.
  {
    const brainFile = { provider: 'local', base_url: localUrl };
    const { home, dir, server, read } = freshHome(brainFile);
    const oldModel = join(dir, OLD_MODEL);
    writeFileSync(oldModel, 'old');
    const work = mkdtempSync(join(tmpdir(), 'ombrel-local-e2e-old-'));
    homes.push(work);
    const oldServer = spawn(server, ['-m', oldModel], { cwd: work, stdio: 'ignore', detached: true });
    const bystander = spawn('/bin/sh', ['-c', 'sleep 600', 'sh', oldModel], { stdio: 'ignore', detached: true });
    pids.push(oldServer.pid, bystander.pid);
    const oldServerEnded = new Promise((resolve) => oldServer.on('exit', resolve));
    await until('the old server to run', () => existsSync(join(work, 'pid.txt')));

    const app = startProgram(binary, home, [], { captureStderr: true, env });
    const lines = await nextEvent(app, 'pbp-command');
    assert.deepEqual(lines.at(-1).payload, {
      emotion: 'excited', local: true, text: '我正在把本地大脑升级到更聪明的 4B 版本，下载完成后会自动连接～', type: 'say',
    });
    await until('the failure line', () => app.stderr().includes('[local-brain] automatic 4B upgrade failed: 下载失败：'));
    await oldServerEnded;
    assert.ok(alive(bystander.pid), 'a process that only names the model stays');
    assert.equal(readFileSync(oldModel, 'utf8'), 'old');
    assert.deepEqual(JSON.parse(read('brain.json')), brainFile);
    assert.equal(app.stderr().split('\n').filter((l) => l.startsWith('[local-brain]')).length, 1, app.stderr());
    assert.equal(await app.close(), 0);
    assert.equal(existsSync(join(dir, 'runtime', 'starts.txt')), false, 'nothing was started');
  }
} finally {
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ }
    try { process.kill(-pid, 'SIGKILL'); } catch { /* no group of its own */ }
  }
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}
