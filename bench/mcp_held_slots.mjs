// MCP endpoint with every connection slot held by the user's own programs: for each kind of held
// connection (keep-alive connections quiet between requests, bodies sent a byte a second, headers
// sent a byte a second), HOLDERS of them, each opened again soon after the server closes it, and
// the time an approved agent's call on a new connection takes to be answered. Reports, per kind,
// the worst and the median time and the calls that got no answer.
// CI runs it only once, with short settings (bench.smoke).
//
// Usage: node bench/mcp_held_slots.mjs [BUILD_DIR]      (default: build)
//   SAMPLES=N     agent calls per kind (100)
//   HOLDERS=N     held connections (256, the endpoint's limit)
//   REOPEN_MS=N   how soon a closed holder opens again (100)
import { mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, holdConnections, startPet } from './bench_server.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const samples = Number(process.env.SAMPLES ?? 100);
const holders = Number(process.env.HOLDERS ?? 256);
const reopenMs = Number(process.env.REOPEN_MS ?? 100);
// A call not answered by then counts as failed.
const CALL_DEADLINE_MS = 10_000;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// One tools/call of the approved "bench" on a connection of its own: its time in ms, or null.
function agentCall(port) {
  const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call',
    params: { name: 'pet_say', arguments: { text: '加油～' } } });
  return new Promise((done) => {
    const started = process.hrtime.bigint();
    const req = request({ host: '127.0.0.1', port, path: '/mcp?client=bench', method: 'POST', agent: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => done(res.statusCode === 200 && text.includes('"isError":false')
        ? Number(process.hrtime.bigint() - started) / 1e6 : null));
    });
    req.setTimeout(CALL_DEADLINE_MS, () => req.destroy());
    req.on('error', () => done(null));
    req.end(body);
  });
}

async function underHolders(kind) {
  const home = mkdtempSync(join(tmpdir(), 'ombrel-mcp-held-'));
  let pet;
  let held;
  try {
    const port = await freePort();
    pet = await startPet(build, home, port);
    held = holdConnections(port, holders, kind, reopenMs);
    for (let i = 0; i < 600 && held.held() < holders; ++i) await sleep(50);
    await sleep(500);  // the last of them read by the server
    const times = [];
    let failed = 0;
    for (let i = 0; i < samples; ++i) {
      const ms = await agentCall(port);
      if (ms === null) ++failed; else times.push(ms);
    }
    times.sort((a, b) => a - b);
    const worst = times.length ? `${times[times.length - 1].toFixed(1)} ms` : 'none answered';
    const median = times.length ? `${times[Math.floor(times.length / 2)].toFixed(1)} ms` : 'none answered';
    console.log(`${kind}: ${held.held()} of ${holders} held, ${samples} calls, ${failed} unanswered: ` +
      `worst ${worst}, median ${median}`);
    return { worst, failed };
  } finally {
    held?.stop();
    pet?.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
}

console.log(`load average at start: ${loadavg().map((l) => l.toFixed(1)).join(' ')}; ` +
  `a closed holder opens again after ${reopenMs} ms`);
const results = {};
for (const kind of ['keep-alive', 'body', 'header']) results[kind] = await underHolders(kind);
const line = Object.entries(results).map(([kind, r]) => `${kind} ${r.worst} (${r.failed} unanswered)`);
console.log(`approved agent's worst time under ${holders} held connections: ${line.join(', ')}`);
