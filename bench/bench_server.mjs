// What the MCP benchmarks share: a free port, waiting for a listener, a process's memory, and the
// headless program started with its endpoint on and one approved agent "bench".
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { connect, createServer } from 'node:net';

export function freePort() {
  return new Promise((done, fail) => {
    const s = createServer().on('error', fail).listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });
}

export async function untilListening(port) {
  for (let i = 0; i < 600; ++i) {
    const up = await new Promise((done) => {
      const socket = connect(port, '127.0.0.1', () => { socket.end(); done(true); }).on('error', () => done(false));
    });
    if (up) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`nothing listens on ${port}`);
}

export const rssKib = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

/** Starts `ombrel --headless` from `build` in the home folder `home`, serving MCP on `port`. */
export async function startPet(build, home, port) {
  const appDir = join(home, '.local/share/com.corvane.desktop');
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(appDir, 'mcp.json'), JSON.stringify({ enabled: true, port, token: '' }));
  writeFileSync(join(appDir, 'agents.json'), JSON.stringify({ bench: { approved: true, denied: false, first_seen: 1 } }));
  const pet = spawn(join(build, 'ombrel'), ['--headless'], {
    env: { PATH: process.env.PATH, HOME: home, TZ: 'UTC' }, stdio: ['pipe', 'ignore', 'inherit'] });
  await untilListening(port);
  return pet;
}
