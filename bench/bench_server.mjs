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

/**
 * Holds `count` connections to the endpoint on `port` as a careless or hostile program of the
 * user's does, each opened again `reopenMs` after the server closes it:
 *   'header'      sends a request header a byte a second and never finishes it;
 *   'body'        sends a whole header, then its 100,000-byte body a byte a second;
 *   'keep-alive'  makes one request, reads the answer and stays open, quiet.
 * Returns `held()`, how many hold their slot now (keep-alive: answered), and `stop()`.
 */
export function holdConnections(port, count, kind, reopenMs = 1000) {
  const post = 'POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n';
  const ping = '{"id":1,"jsonrpc":"2.0","method":"ping"}';
  let stopped = false;
  let holding = 0;
  const sockets = new Set();
  const open = () => {
    if (stopped) return;
    const socket = connect(port, '127.0.0.1');
    sockets.add(socket);
    let counted = false;
    const markHeld = () => { if (!counted) { counted = true; ++holding; } };
    let timer;
    const trickle = (text) => {
      let at = 0;
      socket.write(text[at++]);
      timer = setInterval(() => { if (at < text.length) socket.write(text[at++]); }, 1000);
    };
    socket.on('connect', () => {
      if (kind === 'header') {
        trickle(`${post}X-Slow: ${'a'.repeat(100000)}`);
        markHeld();
      } else if (kind === 'body') {
        socket.write(`${post}Content-Length: 100000\r\n\r\n`);
        trickle('a'.repeat(100000));
        markHeld();
      } else {
        socket.write(`${post}Content-Length: ${ping.length}\r\n\r\n${ping}`);
        socket.once('data', markHeld);
      }
    });
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.on('close', () => {
      clearInterval(timer);
      if (counted) --holding;
      sockets.delete(socket);
      setTimeout(open, reopenMs);
    });
  };
  for (let i = 0; i < count; ++i) open();
  return {
    held: () => holding,
    stop: () => {
      stopped = true;
      for (const s of sockets) s.destroy();
    },
  };
}
