// The endpoint brain's whole-exchange deadline holds while the reader of `ombrel --headless`
// stalls: an endpoint streams one-character pieces without end, the controller stops reading the
// program's output in mid-stream, and the program still ends the exchange when its 45 s are up
// (the endpoint sees the connection close within 46 s of the request). Once the controller reads
// again, every "chat-delta" carries the text so far, the offline brain's answer comes after them
// and the program answers on.
// Usage: node stalled_reader_e2e.mjs PATH_TO_OMBREL
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import assert from 'node:assert/strict';
import { start as startProgram } from '../shell/headless_driver.mjs';

const binary = process.argv[2];
// The program's default deadline of a whole exchange, and the test's bound on it.
const EXCHANGE_LIMIT_MS = 46000;
// Far above the limit: how long the test waits for the connection to close at all.
const CLOSE_WAIT_MS = 150000;
// Deltas read before the controller stops reading.
const DELTAS_BEFORE_STALL = 20;

// A model server that streams "喵" every few milliseconds until the client goes; it keeps when the
// request came and when its connection closed.
async function endlessServer() {
  const seen = {};
  let closed;
  seen.closed = new Promise((resolve) => { closed = resolve; });
  const server = createServer((request, response) => {
    if (request.method === 'GET') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      return response.end('{"data":[]}');
    }
    seen.requestAt = performance.now();
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    const piece = `data: ${JSON.stringify({ choices: [{ delta: { content: '喵' } }] })}\n`;
    const timer = setInterval(() => response.write(piece), 5);
    response.on('close', () => {
      clearInterval(timer);
      closed(performance.now());
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, seen, url: `http://127.0.0.1:${server.address().port}` };
}

const home = mkdtempSync(join(tmpdir(), 'ombrel-stalled-e2e-'));
const fake = await endlessServer();
try {
  const appDir = join(home, '.local/share/com.corvane.desktop');
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(appDir, 'brain.json'), JSON.stringify({ provider: 'endpoint', base_url: `${fake.url}/v1`,
    model: 'm', ollama_native: false }));
  const app = startProgram(binary, home, [], { captureStderr: true });
  app.raw(JSON.stringify({ id: 'chat', cmd: 'chat_message', args: { text: '你好' } }));
  const deltas = [];
  while (deltas.length < DELTAS_BEFORE_STALL) {
    const line = await app.next();
    assert.ok(!('id' in line), `answered before the stall: ${JSON.stringify(line)}`);
    if (line.event === 'chat-delta') deltas.push(line.payload);
  }
  app.stopReading();
  const closedAt = await Promise.race([fake.seen.closed, delay(CLOSE_WAIT_MS, null, { ref: false })]);
  assert.ok(closedAt !== null, `the exchange was still open ${CLOSE_WAIT_MS / 1000} s after the reader stalled`);
  const took = closedAt - fake.seen.requestAt;
  console.log(`the stalled reader's exchange ended ${(took / 1000).toFixed(2)} s after its request`);
  assert.ok(took <= EXCHANGE_LIMIT_MS, `the exchange ended ${took} ms after its request`);

  app.resumeReading();
  let answer;
  while (!answer) {
    const line = await app.next();
    if (line.id === 'chat') answer = line;
    else if (line.event === 'chat-delta') deltas.push(line.payload);
  }
  // Each delta is the text so far: the queue may skip steps, never text.
  for (const [i, d] of deltas.entries()) {
    assert.match(d, /^喵+$/);
    if (i > 0) assert.ok(d.length > deltas[i - 1].length, `delta ${i} is not longer than the one before`);
  }
  assert.equal(answer.ok, true);
  assert.equal(answer.value.say, '你好呀！我一直在桌面陪着你呢～');
  const state = await app.call('get_state');
  assert.equal(state.at(-1).ok, true);
  assert.equal(await app.close(), 0);
  assert.match(app.stderr(), /Endpoint brain unavailable: /);
} finally {
  fake.server.closeAllConnections();
  fake.server.close();
  rmSync(home, { recursive: true, force: true });
}
