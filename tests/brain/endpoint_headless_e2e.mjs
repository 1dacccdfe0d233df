// The endpoint brain through the real `ombrel --headless`: fake OpenAI-compatible and Ollama
// servers on loopback stream a reply; "chat-delta" events carry the spoken text so far before the
// answer; the turn lands in history.json and memories.json; a failing endpoint gives one
// standard-error line, the offline reply, and is not asked again within 120 seconds.
// Usage: node endpoint_headless_e2e.mjs PATH_TO_OMBREL
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { start as startProgram, reply, eventsOf } from '../shell/headless_driver.mjs';

const binary = process.argv[2];
const homes = [];
const servers = [];

function freshHome(brain) {
  const home = mkdtempSync(join(tmpdir(), 'ombrel-endpoint-e2e-'));
  homes.push(home);
  const appDir = join(home, '.local/share/com.corvane.desktop');
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(appDir, 'brain.json'), JSON.stringify(brain));
  return { home, read: (name) => readFileSync(join(appDir, name), 'utf8') };
}

// A fake model server: answer(request, body, response) per request; the requests are kept. The
// model list that the brain options ask for is answered apart, with no models, and not kept.
async function fakeServer(answer) {
  const requests = [];
  const server = createServer((request, response) => {
    if (request.method === 'GET' && request.url.endsWith('/models')) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      return response.end('{"data":[]}');
    }
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (part) => { body += part; });
    request.on('end', () => {
      requests.push({ url: request.url, headers: request.headers, body });
      answer(requests.length, body, response);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  servers.push(server);
  return { url: `http://127.0.0.1:${server.address().port}`, requests };
}

// Sends the pieces one at a time, each written as its own chunk, then closes.
function stream(response, type, pieces) {
  response.writeHead(200, { 'Content-Type': type });
  const send = (i) => {
    if (i === pieces.length) return response.end();
    response.write(pieces[i], () => setImmediate(() => send(i + 1)));
  };
  send(0);
}

const sse = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n`;
const ndjson = (content) => `${JSON.stringify({ message: { role: 'assistant', content } })}\n`;
const deltas = (out) => eventsOf(out).filter((e) => e.event === 'chat-delta').map((e) => e.payload);

// The bytes of text, cut inside its first multi-byte character.
function splitInsideACharacter(text) {
  const bytes = Buffer.from(text, 'utf8');
  const at = bytes.findIndex((b) => b >= 0xc0) + 1;
  return [bytes.subarray(0, at), bytes.subarray(at)];
}

try {
  // An OpenAI-compatible server: speech streamed in pieces, then metadata with a memory.
  {
    const fake = await fakeServer((n, body, response) => stream(response, 'text/event-stream', [
      ': comment\n', 'event: message\n', ...splitInsideACharacter(sse('你好')), sse('呀！'),
      sse('\n{"emotion":"happy","memory":["用户喜欢猫"]}'), 'data: [DONE]\n\n',
    ]));
    const { home, read } = freshHome({ provider: 'endpoint', base_url: `${fake.url}/v1`, model: 'm',
      api_key: 'sk-e2e', ollama_native: false });
    const app = startProgram(binary, home, [], { captureStderr: true });
    const out = await app.call('chat_message', { text: '我喜欢猫' });
    assert.deepEqual(reply(out).value, { say: '你好呀！', emotion: 'happy', actions: null, memory: ['用户喜欢猫'] });
    const seen = deltas(out);
    assert.equal(seen.at(-1), '你好呀！');
    for (const d of seen) assert.ok('你好呀！'.startsWith(d), d);
    assert.equal(new Set(seen).size, seen.length);
    assert.equal(await app.close(), 0);
    assert.equal(app.stderr().includes('Endpoint brain unavailable'), false, app.stderr());
    assert.equal(app.stderr().includes('sk-e2e'), false);
    assert.equal(fake.requests.length, 1);
    assert.equal(fake.requests[0].url, '/v1/chat/completions');
    assert.equal(fake.requests[0].headers.authorization, 'Bearer sk-e2e');
    assert.equal(read('history.json'),
      '[{"content":"我喜欢猫","role":"user"},{"content":"你好呀！","role":"assistant"}]');
    assert.deepEqual(JSON.parse(read('memories.json')).map((m) => m.content), ['用户喜欢猫']);
  }

  // An Ollama server that rejects the thinking option, then streams JSON lines.
  {
    const fake = await fakeServer((n, body, response) => {
      if (n === 1) {
        response.writeHead(400, { 'Content-Type': 'application/json' });
        return response.end('{"error":"\\"m\\" does not support thinking"}');
      }
      stream(response, 'application/x-ndjson', [...splitInsideACharacter(ndjson('晚安')), ndjson('好梦'),
        '{"done":true}\n', ndjson('\n{"emotion":"sleepy","actions":["sleep"]}')]);
    });
    const { home, read } = freshHome({ provider: 'endpoint', base_url: `${fake.url}/v1/`, model: 'm', think: true,
      ollama_native: true });
    const app = startProgram(binary, home, [], { captureStderr: true });
    const out = await app.call('chat_message', { text: '晚安' });
    assert.deepEqual(reply(out).value, { say: '晚安好梦', emotion: 'sleepy', actions: ['sleep'], memory: null });
    assert.equal(deltas(out).at(-1), '晚安好梦');
    assert.equal(await app.close(), 0);
    assert.equal(fake.requests.length, 2);
    assert.equal(fake.requests[0].url, '/api/chat');
    assert.equal(fake.requests[0].headers.authorization, undefined);
    assert.equal(JSON.parse(fake.requests[0].body).think, true);
    assert.equal('think' in JSON.parse(fake.requests[1].body), false);
    assert.equal(read('history.json'),
      '[{"content":"晚安","role":"user"},{"content":"晚安好梦","role":"assistant"}]');
  }

  // A failing endpoint, then a refused one: one standard-error line each time it is asked, the
  // offline reply, and the next message within 120 seconds does not reach it.
  const failing = await fakeServer((n, body, response) => { response.writeHead(503); response.end(); });
  const closed = await fakeServer(() => {});
  const refusedUrl = closed.url;
  await new Promise((resolve) => servers.pop().close(resolve));
  for (const [baseUrl, fake] of [[`${failing.url}/v1`, failing], [`${refusedUrl}/v1`, null]]) {
    const { home, read } = freshHome({ provider: 'endpoint', base_url: baseUrl, ollama_native: false });
    const app = startProgram(binary, home, [], { captureStderr: true });
    const first = await app.call('chat_message', { text: '早安' });
    const offline = { say: '早呀！今天也一起加油～', emotion: 'excited', actions: ['wave'], memory: null };
    assert.deepEqual(reply(first).value, offline);
    assert.deepEqual(deltas(first), []);
    const second = await app.call('chat_message', { text: '早安' });
    assert.deepEqual(reply(second).value, offline);
    assert.equal(await app.close(), 0);
    const lines = app.stderr().split('\n').filter((l) => l.startsWith('Endpoint brain unavailable: '));
    assert.equal(lines.length, 1, app.stderr());
    if (fake) assert.equal(fake.requests.length, 1);
    else assert.ok(lines[0].includes('连不上大脑端点'), lines[0]);
    assert.equal(JSON.parse(read('history.json')).length, 4);
  }
} finally {
  for (const server of servers) server.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}
