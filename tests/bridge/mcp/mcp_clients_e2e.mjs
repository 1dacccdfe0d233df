// Real MCP clients against the real `ombrel --headless` over a loopback socket: the SDK's
// StreamableHTTPClientTransport, and mcp-remote over stdio as the agents' configurations start
// it. Through them: initialize, tools/list, a gated call ("agent-request" and the waiting text),
// the user's approval, a served call, a -32602 error and DELETE. Then a second program on the same port
// (the bind line; the first still answers) and a foreign Host or Origin (403).
// Usage: node mcp_clients_e2e.mjs PATH_TO_OMBREL
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { start } from '../../shell/headless_driver.mjs';

const binary = process.argv[2];
const here = dirname(fileURLToPath(import.meta.url));
const mcpRemote = join(here, '../../../node_modules/mcp-remote/dist/proxy.js');
// Generous: the machine may be loaded.
const WAIT_MS = 120000;
// The SDK gives up on a request after 60 s by default, which a loaded machine can exceed.
const REQUEST_WAIT_MS = 300000;

// A Client whose every request (initialize, tools/list, tools/call) waits REQUEST_WAIT_MS unless told otherwise.
class PatientClient extends Client {
  request(request, resultSchema, options) {
    return super.request(request, resultSchema, { timeout: REQUEST_WAIT_MS, ...options });
  }
}

const EIGHT_TOOLS = ['pet_say', 'pet_emote', 'pet_act', 'pet_notify', 'pet_task_progress', 'pet_usage',
  'pet_memory_store', 'pet_state'];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A per-user folder whose mcp.json names the port.
function makeHome(port, prefix) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const appDir = join(home, '.local/share/com.corvane.desktop');
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(appDir, 'mcp.json'), JSON.stringify({ enabled: true, port, token: '' }), { mode: 0o600 });
  return home;
}

// One raw request; answers { status, body, headers }.
function raw(port, { method = 'POST', path = '/mcp', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: text, headers: res.headers }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const PING = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' });
const jsonHeaders = (more = {}) => ({ 'Content-Type': 'application/json', ...more });

// The endpoint binds on a task of its own; wait until it answers (bounded).
async function untilServing(port) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    try {
      const answer = await raw(port, { headers: jsonHeaders(), body: PING });
      if (answer.status === 200) return;
    } catch { /* not bound yet */ }
    if (Date.now() > deadline) throw new Error(`nothing serves 127.0.0.1:${port}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

// Reads the program's output lines until the event arrives; the lines before it are dropped.
async function untilEvent(program, name, payload) {
  for (;;) {
    const line = await program.next();
    if (line.event === name && (payload === undefined || JSON.stringify(line.payload) === JSON.stringify(payload))) {
      return line;
    }
  }
}

const textOf = (result) => result.content.map((c) => c.text).join('');

// An agent the user has not answered yet: its tool calls are held back and the pet window asks.
async function waitingAgent(program, client, name) {
  const tools = await client.listTools();
  assert.deepEqual(tools.tools.map((t) => t.name), EIGHT_TOOLS);
  const gated = await client.callTool({ name: 'pet_say', arguments: { text: '你好' } });
  assert.equal(gated.isError, true);
  assert.equal(textOf(gated), `宠物正在等主人批准「${name}」的接入——请用户在宠物窗口点「允许」后重试。`);
  await untilEvent(program, 'agent-request', name);
}

// An approved agent: its calls are served, and bad arguments are a JSON-RPC error.
async function approvedAgent(program, client, name) {
  const served = await client.callTool({ name: 'pet_say', arguments: { text: `${name} 来啦`, emotion: 'happy' } });
  assert.equal(served.isError, false);
  assert.equal(textOf(served), 'ok');
  await untilEvent(program, 'pbp-command', { emotion: 'happy', text: `${name} 来啦`, type: 'say' });
  await assert.rejects(client.callTool({ name: 'pet_emote', arguments: { emotion: 'angry' } }), (error) => {
    assert.equal(error.code, -32602);
    assert.match(error.message, /emotion 必须是 idle\|happy\|sad\|excited\|thinking\|sleepy\|alert/);
    return true;
  });
}

// The pet window's answer to "agent-request".
async function approve(program, name) {
  const out = await program.call('resolve_agent', { name, approved: true });
  assert.equal(out[out.length - 1].ok, true, JSON.stringify(out));
}

function sdkClient(port, query = '') {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp${query}`));
  return { transport, client: new PatientClient({ name: 'sdk-agent', version: '1.0.0' }) };
}

// mcp-remote as the agents' configurations start it: a URL naming the client, over stdio.
function remoteClient(port, clientId, home) {
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [mcpRemote, `http://127.0.0.1:${port}/mcp?client=${clientId}`, '--transport', 'http-only'],
    env: { PATH: process.env.PATH, HOME: home },
    stderr: 'pipe',
  });
  let log = '';
  transport.stderr.on('data', (d) => { log += d; });
  return { transport, client: new PatientClient({ name: 'remote-agent', version: '1.0.0' }), log: () => log };
}

const port = await freePort();
const home = makeHome(port, 'ombrel-mcp-');
const otherHome = makeHome(port, 'ombrel-mcp-second-');
const program = start(binary, home);
try {
  await untilServing(port);

  // The SDK's own HTTP transport, named by its clientInfo.
  {
    const { transport, client } = sdkClient(port);
    await client.connect(transport);
    assert.match(transport.sessionId, /^pet-[0-9a-f]+-\d+$/);
    assert.equal(client.getServerVersion().name, 'ombrel');
    await untilEvent(program, 'agent-request', 'sdk-agent');
    await waitingAgent(program, client, 'sdk-agent');
    await approve(program, 'sdk-agent');
    await approvedAgent(program, client, 'sdk-agent');
    const session = transport.sessionId;
    await transport.terminateSession();
    assert.equal(transport.sessionId, undefined);
    // DELETE ends nothing on the pet's side: the session still names its agent.
    const after = await raw(port, { headers: jsonHeaders({ 'Mcp-Session-Id': session }),
      body: JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'tools/call',
        params: { name: 'pet_state', arguments: {} } }) });
    assert.equal(after.status, 200);
    assert.equal(JSON.parse(after.body).result.isError, false);
    await client.close();
  }

  // mcp-remote over stdio, named by the query key.
  {
    const { transport, client, log } = remoteClient(port, 'openclaw', home);
    try {
      await client.connect(transport);
      await waitingAgent(program, client, 'OpenClaw');
      await approve(program, 'OpenClaw');
      await approvedAgent(program, client, 'OpenClaw');
    } catch (error) {
      console.error(log());
      throw error;
    } finally {
      await client.close();
    }
  }

  // A second program on the same port says so and runs on; the first keeps serving.
  const second = start(binary, otherHome, [], { captureStderr: true });
  try {
    const deadline = Date.now() + WAIT_MS;
    const line = `[mcp] 端口绑定失败 127.0.0.1:${port}: Address already in use`;
    while (!second.stderr().includes(line)) {
      if (Date.now() > deadline) throw new Error(`no bind line; stderr: ${second.stderr()}`);
      await second.call('get_state');
    }
    assert.equal(second.stderr().split('\n').filter((l) => l.startsWith('[mcp]')).length, 1);
    const state = await second.call('get_state');
    assert.equal(state[state.length - 1].ok, true);
  } finally {
    await second.close();
  }
  assert.equal((await raw(port, { headers: jsonHeaders(), body: PING })).status, 200);

  // Pages of other sites, reached through DNS rebinding, are refused.
  for (const headers of [{ Host: 'pet.example' }, { Host: `pet.example:${port}` },
    { Origin: 'http://pet.example' }, { Origin: 'null' }]) {
    const answer = await raw(port, { headers: jsonHeaders(headers), body: PING });
    assert.equal(answer.status, 403, JSON.stringify(headers));
    assert.equal(answer.body, 'forbidden');
    assert.equal(Object.keys(answer.headers).some((h) => h.startsWith('access-control-')), false);
  }
  assert.equal((await raw(port, { headers: jsonHeaders({ Origin: `http://localhost:${port}` }), body: PING })).status, 200);
} finally {
  await program.close();
  rmSync(home, { recursive: true, force: true });
  rmSync(otherHome, { recursive: true, force: true });
}
console.log('mcp clients e2e: ok');
