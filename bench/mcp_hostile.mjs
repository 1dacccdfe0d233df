// MCP endpoint under a hostile local program: `ombrel --headless` is sent what such a program
// sends, and the program's resident memory and an approved agent's latency are reported.
//   1. 400 sessions whose client name is 1.9 MB;
//   2. 3,000 distinct client names (the registry, agents.json and the approval prompts);
//   3. 300 tasks started with 1 MB ids, titles and details and never finished;
//   4. while 300 connections of another user (uid 65534; needs root) and 300 of this user hold
//      unfinished headers, trickling a byte a second and reconnecting when closed: the latency of
//      an approved agent's initialize and tools/call, each on a new connection.
// Not run by CI.
//
// Usage: node bench/mcp_hostile.mjs [BUILD_DIR]        (default: build)
//   SAMPLES=N   agent calls measured in step 4 (200)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { request, Agent } from 'node:http';
import { freePort, holdConnections, rssKib, startPet } from './bench_server.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const samples = Number(process.env.SAMPLES ?? 200);
const HOLDERS = 300;

const threads = (pid) => Number(/Threads:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

function post(port, agent, body, session, path = '/mcp?client=bench') {
  return new Promise((done, fail) => {
    const headers = { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) };
    if (session) headers['Mcp-Session-Id'] = session;
    const started = process.hrtime.bigint();
    const req = request({ host: '127.0.0.1', port, path, method: 'POST', agent, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => done({
        status: res.statusCode, session: res.headers['mcp-session-id'], body: Buffer.concat(chunks).toString(),
        ms: Number(process.hrtime.bigint() - started) / 1e6,
      }));
    });
    req.on('error', fail);
    req.end(body);
  });
}

const rpc = (id, method, params) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
const initialize = (name) => rpc(1, 'initialize', { protocolVersion: '2025-03-26', clientInfo: { name } });

// Sends the bodies over `parallel` keep-alive connections, at most one at a time on each; as an
// agent that names itself in its initialize, or as the approved "bench".
async function flood(port, bodies, parallel = 8, path = '/mcp') {
  const agent = new Agent({ keepAlive: true, maxSockets: parallel });
  let next = 0;
  const worker = async () => {
    while (next < bodies.length) {
      const body = bodies[next++];
      const answer = await post(port, agent, body(), undefined, path);
      if (answer.status !== 200) throw new Error(`answer ${answer.status}: ${answer.body.slice(0, 200)}`);
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
  agent.destroy();
}

// The approved agent's initialize and first tools/call, each time on a new connection.
async function agentCalls(port) {
  const init = [];
  const call = [];
  let failures = 0;
  for (let i = 0; i < samples; ++i) {
    const agent = new Agent({ keepAlive: true, maxSockets: 1 });
    try {
      const opened = await post(port, agent, initialize('bench'));
      const said = await post(port, agent, rpc(3, 'tools/call', { name: 'pet_say', arguments: { text: '加油～' } }),
        opened.session);
      if (opened.status !== 200 || !said.body.includes('"isError":false')) ++failures;
      init.push(opened.ms);
      call.push(said.ms);
    } catch {
      ++failures;
    }
    agent.destroy();
  }
  return { init, call, failures };
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const mib = (kib) => (kib / 1024).toFixed(1);

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'ombrel-mcp-hostile-'));
  const children = [];
  const stops = [];
  try {
    const port = await freePort();
    const pet = await startPet(build, home, port);
    children.push(pet);
    const appDir = join(home, '.local/share/com.corvane.desktop');
    await new Promise((done) => setTimeout(done, 1000));
    const idle = rssKib(pet.pid);
    console.log(`load average at start: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`idle: ${mib(idle)} MiB, ${threads(pet.pid)} threads`);

    const bigName = 'n'.repeat(1_900_000);
    // Each a different name, also after any cut: the difference is at the front.
    await flood(port, Array.from({ length: 400 }, (_, i) => () => initialize(`${i}-${bigName}`)), 4);
    const afterNames = rssKib(pet.pid);
    console.log(`400 sessions with 1.9 MB names: ${mib(afterNames)} MiB (${mib(afterNames - idle)} above idle)`);

    await flood(port, Array.from({ length: 3000 }, (_, i) => () => initialize(`probe-${i}`)));
    const afterDistinct = rssKib(pet.pid);
    const registry = JSON.parse(readFileSync(join(appDir, 'agents.json'), 'utf8'));
    console.log(`3,000 distinct names: ${mib(afterDistinct)} MiB (${mib(afterDistinct - idle)} above idle); ` +
      `agents.json ${statSync(join(appDir, 'agents.json')).size} bytes, ${Object.keys(registry).length} records`);

    const mb = 'x'.repeat(1_000_000);
    const text = 'y'.repeat(400_000);
    await flood(port, Array.from({ length: 300 }, (_, i) => () => rpc(2, 'tools/call', {
      name: 'pet_task_progress', arguments: { task_id: `${i}-${mb}`, title: text, detail: text, status: 'started' },
    })), 4, '/mcp?client=bench');
    const afterTasks = rssKib(pet.pid);
    console.log(`300 started tasks with large ids, titles and details: ${mib(afterTasks)} MiB ` +
      `(${mib(afterTasks - idle)} above idle)`);

    const fmt = (v) => `p50 ${percentile(v, 50).toFixed(1)} ms, p99 ${percentile(v, 99).toFixed(1)} ms, ` +
      `max ${Math.max(...v).toFixed(1)} ms`;
    const quiet = await agentCalls(port);
    console.log(`no other connections, ${samples} samples, ${quiet.failures} failed:`);
    console.log(`  initialize on a new connection: ${fmt(quiet.init)}`);
    console.log(`  tools/call after it:            ${fmt(quiet.call)}`);

    if (process.getuid() === 0) {
      const foreign = spawn(process.execPath, [fileURLToPath(import.meta.url), '--hold', String(port), String(HOLDERS)],
        { uid: 65534, gid: 65534, stdio: 'ignore' });
      children.push(foreign);
    } else {
      console.log('not root: no connections of another user');
    }
    stops.push(holdConnections(port, HOLDERS, 'header').stop);
    await new Promise((done) => setTimeout(done, 5000));  // let them take every slot
    const { init, call, failures } = await agentCalls(port);
    console.log(`with ${HOLDERS} foreign and ${HOLDERS} same-user half-open connections held, ${samples} samples, ` +
      `${failures} failed:`);
    console.log(`  initialize on a new connection: ${fmt(init)}`);
    console.log(`  tools/call after it:            ${fmt(call)}`);
    console.log(`RSS at the end: ${mib(rssKib(pet.pid))} MiB, ${threads(pet.pid)} threads; ` +
      `load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  } finally {
    for (const stop of stops) stop();
    for (const child of children) child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
}

// Run as the holder of connections of another user: node mcp_hostile.mjs --hold PORT COUNT
if (process.argv[2] === '--hold') {
  holdConnections(Number(process.argv[3]), Number(process.argv[4]), 'header');
} else {
  await main();
}
