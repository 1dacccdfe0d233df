// Idle cost of the pet window page alone: the default dog in Debian's headless Chromium (WebGL in
// software) for a while in real time, then the same page with its animation frames stopped, as the
// baseline. Reports the CPU share and peak memory of the browser and of its page and GPU
// processes, and the ratios. Run by bench/idle_cost.sh when the desktop program cannot be; not a
// test. Usage: node bench/idle_cost_page.mjs [SECONDS]

import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { startServer } from '../tests/web/static_server.js';
import { installFakeNative } from '../tests/web/fake_native.js';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';
const SECONDS = Number(process.argv[2] ?? 60);
const WARM_UP_MS = 3000;
const TICKS = 100; // USER_HZ of /proc/<pid>/stat on Linux
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const TABLE = {
  list_anims: { value: [] },
  load_model: { value: null },
  load_skin: { value: { builtin: 'dog' } },
  get_ui_config: { value: { scale: 1, opacity: 1, always_on_top: true, token_warn: 0 } },
  get_state: { value: { level: 3, mood: 0.7, energy: 0.8, emotion: 'idle', named: true, name: 'Pibbo' } },
};

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...(children.get(all[i]) ?? []));
  return all;
}

/** The kind of a Chromium process: "browser", or its --type (renderer, gpu-process, utility…). */
function kindOf(pid, browserPid) {
  if (pid === browserPid) return 'browser';
  // Chromium rewrites its arguments into one string.
  const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
  return /--type=(\S+)/.exec(cmd)?.[1] ?? 'other';
}

function sample(browserPid) {
  const out = {};
  for (const pid of descendants(browserPid)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ticks = Number(f[11]) + Number(f[12]);
      const hwm = Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
      const kind = kindOf(pid, browserPid);
      out[kind] ??= { ticks: 0, hwmKiB: 0 };
      out[kind].ticks += ticks;
      out[kind].hwmKiB = Math.max(out[kind].hwmKiB, hwm);
    } catch { /* gone */ }
  }
  return out;
}

async function run(server, drawing) {
  const app = await chromium.launchServer({ executablePath: '/usr/bin/chromium', headless: true, args: FLAGS });
  const browser = await chromium.connect(app.wsEndpoint());
  const page = await browser.newPage({ viewport: { width: 360, height: 250 } });
  if (!drawing) {
    // The baseline: the page loads and answers as before, but no animation frame ever comes.
    await page.addInitScript(() => { window.requestAnimationFrame = () => 0; });
  }
  await page.addInitScript(installFakeNative, TABLE);
  await page.goto(`${server.url}/index.html`);
  await page.waitForTimeout(WARM_UP_MS);
  const pid = app.process().pid;
  const before = sample(pid);
  const t0 = process.hrtime.bigint();
  await page.waitForTimeout(SECONDS * 1000);
  const after = sample(pid);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  await browser.close();
  await app.close();
  const result = {};
  for (const [kind, a] of Object.entries(after)) {
    const b = before[kind]?.ticks ?? 0;
    result[kind] = { cpu: (a.ticks - b) / TICKS / seconds, peakMiB: a.hwmKiB / 1024 };
  }
  return result;
}

const server = await startServer();
const dog = await run(server, true);
const still = await run(server, false);
await server.close();

const pct = (x) => `${(100 * x).toFixed(1)} %`;
console.log(`Pet window page in headless Chromium, ${SECONDS} s each (CPU share of one core; peak resident memory)`);
console.log('process        | dog: CPU, peak MiB     | drawing stopped: CPU, peak MiB | CPU ratio');
let total = [0, 0];
for (const kind of Object.keys(dog)) {
  const d = dog[kind];
  const s = still[kind] ?? { cpu: 0, peakMiB: 0 };
  total = [total[0] + d.cpu, total[1] + s.cpu];
  const ratio = s.cpu > 0 ? (d.cpu / s.cpu).toFixed(1) : '—';
  console.log(`${kind.padEnd(14)} | ${pct(d.cpu).padStart(7)}, ${d.peakMiB.toFixed(0).padStart(5)}        `
    + `| ${pct(s.cpu).padStart(7)}, ${s.peakMiB.toFixed(0).padStart(5)}                | ${ratio}`);
}
console.log(`all            | ${pct(total[0]).padStart(7)}               | ${pct(total[1]).padStart(7)}                       | `
  + `${total[1] > 0 ? (total[0] / total[1]).toFixed(1) : '—'}`);
