// The usage scan through the real `ombrel --headless` in a temporary home: usage already in the
// logs at the first start is taken as read; lines appended to a Codex and a Claude Code log raise
// the pet's tokens by their exact sums, booked as "Codex" and "Claude", one "usage-changed" each;
// a restart counts nothing twice.
// Usage: node usage_headless_e2e.mjs PATH_TO_OMBREL
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import assert from 'node:assert/strict';
import { start as startProgram } from '../../shell/headless_driver.mjs';

const binary = process.argv[2];
// Generous: a scan runs 10 s after start-up and every 10 s after that, on a loaded machine.
const EVENT_WAIT_MS = 60000;
const POLL_MS = 50;

const codex = (n) => JSON.stringify({ timestamp: '2025-09-15T10:00:00Z', type: 'event_msg',
  payload: { type: 'token_count', info: { last_token_usage: { input_tokens: 1, total_tokens: n } } } }) + '\n';
const claude = (usage) => JSON.stringify({ type: 'assistant',
  message: { role: 'assistant', content: [{ type: 'text', text: '好的' }], usage } }) + '\n';

const home = mkdtempSync(join(tmpdir(), 'ombrel-usage-e2e-'));
const appDir = join(home, '.local/share/com.corvane.desktop');
const codexLog = join(home, '.codex/sessions/2025/09/15/rollout-1.jsonl');
const claudeLog = join(home, '.claude/projects/-home-me-work/s1.jsonl');
const write = (path, text) => { mkdirSync(dirname(path), { recursive: true }); writeFileSync(path, text); };
const pet = () => JSON.parse(readFileSync(join(appDir, 'petstate.json'), 'utf8'));

async function until(what, done) {
  const deadline = Date.now() + EVENT_WAIT_MS;
  while (!done()) {
    if (Date.now() > deadline) throw new Error(`no ${what} within ${EVENT_WAIT_MS} ms`);
    await delay(POLL_MS);
  }
}

// Reads the program's output until `count` "usage-changed" events came; answers the events.
async function usageReports(app, count) {
  const seen = [];
  const reading = (async () => {
    while (seen.filter((e) => e.event === 'usage-changed').length < count) seen.push(await app.next());
  })();
  await Promise.race([reading, delay(EVENT_WAIT_MS).then(() => { throw new Error(`only ${JSON.stringify(seen)}`); })]);
  return seen;
}

// Each "usage-changed" with the "pet-state" just before it and the remarks right after it.
function reports(events) {
  const out = [];
  events.forEach((e, i) => {
    if (e.event !== 'usage-changed') return;
    assert.equal(e.payload, null);
    assert.equal(events[i - 1].event, 'pet-state');
    const remarks = [];
    for (let j = i + 1; j < events.length && events[j].event === 'pbp-command'; j += 1) remarks.push(events[j].payload);
    out.push({ tokensToday: events[i - 1].payload.tokens_today, remarks });
  });
  return out;
}

try {
  write(codexLog, codex(5000));
  write(claudeLog, claude({ input_tokens: 900 }));

  // First start: the baseline takes the old usage as read.
  let app = startProgram(binary, home);
  await app.call('set_token_warn', { value: 1000 });
  await until('usage-cursors.json', () => existsSync(join(appDir, 'usage-cursors.json')));
  const cursors = JSON.parse(readFileSync(join(appDir, 'usage-cursors.json'), 'utf8'));
  assert.equal(cursors.offsets[codexLog], codex(5000).length);
  assert.equal(cursors.offsets[claudeLog], Buffer.byteLength(claude({ input_tokens: 900 })));

  appendFileSync(codexLog, codex(1200) + codex(34));
  appendFileSync(claudeLog, claude({ input_tokens: 10, output_tokens: 5, cache_read_input_tokens: 100 }) +
    '{"type":"user","message":{"usage":{"input_tokens":99}}}\n' + claude({ input_tokens: 1, output_tokens: 2 }));
  let seen = reports(await usageReports(app, 2));
  // Codex first (its 1234 reach the threshold, so the pet warns), then Claude.
  assert.deepEqual(seen, [
    { tokensToday: 1234, remarks: [{ type: 'say', local: true, text: '今天已经用掉 1.2k token 咯，注意悠着点儿～', emotion: 'alert' }] },
    { tokensToday: 1352, remarks: [] },
  ]);
  assert.equal(await app.close(), 0);
  let stats = pet().agent_stats;
  assert.equal(stats.Codex.tokens, 1234);
  assert.equal(stats.Claude.tokens, 118);
  assert.equal(pet().tokens_total, 1352);

  // A restart reads on from the stored offsets.
  app = startProgram(binary, home);
  appendFileSync(codexLog, codex(7));
  seen = reports(await usageReports(app, 1));
  assert.deepEqual(seen, [{ tokensToday: 1359, remarks: [] }]);
  assert.equal(await app.close(), 0);
  stats = pet().agent_stats;
  assert.equal(stats.Codex.tokens, 1241);
  assert.equal(stats.Claude.tokens, 118);
  assert.equal(pet().tokens_total, 1359);
  console.log('usage scan e2e: ok');
} finally {
  rmSync(home, { recursive: true, force: true });
}
