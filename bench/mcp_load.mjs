// MCP endpoint load: bench/mcp_load (the C++ driver: keep-alive connections, one session each,
// "tools/call" of pet_say) against `ombrel --headless` and, side by side, the MCP SDK's
// TypeScript server with the same eight tools (bench/mcp_sdk_server.mjs). Reports calls per
// second at 16 connections, latency at 1 connection, and the program's resident memory: idle,
// and sampled through the long run (its growth from the first tenth to the end shows whether it
// stays flat). CI runs it only once, with short settings (bench.smoke).
//
// Usage: node bench/mcp_load.mjs [BUILD_DIR]          (default: build)
//   CALLS=N       calls of the long run at 16 connections against the program (1000000)
//   SDK_CALLS=N   calls at 16 connections against the SDK server (100000)
//   LATENCY_CALLS=N  calls at 1 connection, each server (20000)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, rssKib, startPet, untilListening } from './bench_server.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const driver = join(build, 'bench/mcp_load');
const calls = Number(process.env.CALLS ?? 1_000_000);
const sdkCalls = Number(process.env.SDK_CALLS ?? 100_000);
const latencyCalls = Number(process.env.LATENCY_CALLS ?? 20_000);

// Runs the driver; samples the server's RSS every 250 ms meanwhile.
function load(port, connections, n, pid) {
  return new Promise((done, fail) => {
    const samples = [];
    const timer = setInterval(() => samples.push(rssKib(pid)), 250);
    const child = spawn(driver, [String(port), String(connections), String(n)], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.on('close', (code) => {
      clearInterval(timer);
      samples.push(rssKib(pid));
      if (code !== 0) return fail(new Error(`driver failed (${code}): ${out}`));
      done({ ...JSON.parse(out), samples });
    });
  });
}

async function measure(name, port, pid, longCalls) {
  const idle = rssKib(pid);
  const latency = await load(port, 1, latencyCalls, pid);
  const busy = await load(port, 16, longCalls, pid);
  const tenth = busy.samples[Math.floor(busy.samples.length / 10)];
  return {
    name, idle, latency, busy,
    peakAboveIdle: Math.max(...busy.samples, ...latency.samples) - idle,
    growthAfterFirstTenth: busy.samples[busy.samples.length - 1] - tenth,
  };
}

const mib = (kib) => (kib / 1024).toFixed(1);
function report(r) {
  console.log(`${r.name}:`);
  console.log(`  16 connections: ${r.busy.calls_per_sec} calls/s over ${r.busy.calls} calls ` +
    `(p50 ${r.busy.p50_us} us, p99 ${r.busy.p99_us} us)`);
  console.log(`  1 connection:   p50 ${r.latency.p50_us} us, p90 ${r.latency.p90_us} us, p99 ${r.latency.p99_us} us ` +
    `(${r.latency.calls_per_sec} calls/s)`);
  console.log(`  RSS: idle ${mib(r.idle)} MiB, peak ${mib(r.peakAboveIdle)} MiB above idle, ` +
    `${mib(r.growthAfterFirstTenth)} MiB growth from the first tenth of the long run to its end`);
}

const home = mkdtempSync(join(tmpdir(), 'ombrel-mcp-bench-'));
const children = [];
try {
  const port = await freePort();
  const pet = await startPet(build, home, port);
  children.push(pet);
  const ours = await measure('ombrel --headless', port, pet.pid, calls);

  const sdkPort = await freePort();
  const sdk = spawn(process.execPath, [join(repo, 'bench/mcp_sdk_server.mjs'), String(sdkPort)],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  children.push(sdk);
  await untilListening(sdkPort);
  const theirs = await measure('MCP SDK server (node)', sdkPort, sdk.pid, sdkCalls);

  report(ours);
  report(theirs);
  console.log(`ratio at 16 connections: ${(ours.busy.calls_per_sec / theirs.busy.calls_per_sec).toFixed(1)}x; ` +
    `p50 at 1 connection: ${(theirs.latency.p50_us / ours.latency.p50_us).toFixed(1)}x lower`);
} finally {
  for (const child of children) child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
