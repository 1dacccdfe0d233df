// The brain options, the brain choice, think mode and the brain probe through the real
// `ombrel --headless`: the options for the default settings and with a fake model endpoint, each
// kind of brain id, "think-changed" from the command and from the settings menu, a click on a
// model of the settings menu, and fake agents in HOME/.local/bin connected by the probe.
// Usage: node options_headless_e2e.mjs PATH_TO_OMBREL
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { start as startProgram, reply, eventsOf } from '../shell/headless_driver.mjs';

const binary = process.argv[2];
const homes = [];
const servers = [];

function freshHome(files = {}) {
  const home = mkdtempSync(join(tmpdir(), 'ombrel-options-e2e-'));
  homes.push(home);
  const appDir = join(home, '.local/share/com.corvane.desktop');
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(appDir, name), text);
  return { home, read: (name) => readFileSync(join(appDir, name), 'utf8') };
}

// A fake OpenAI-compatible server that lists two models; the request heads are kept.
async function modelServer() {
  const heads = [];
  const server = createServer((request, response) => {
    heads.push({ url: request.url, authorization: request.headers.authorization });
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end('{"object":"list","data":[{"id":"qwen3.6:35b-a3b"},{"id":"llama3"}]}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  servers.push(server);
  return { url: `http://127.0.0.1:${server.address().port}`, heads };
}

// Output lines up to the first event of that name; that event last.
async function untilEvent(app, name) {
  const seen = [];
  for (;;) {
    const line = await app.next();
    seen.push(line);
    if (line.event === name) return seen;
  }
}

const ids = (options) => options.map((o) => (o.checked ? '*' : '') + o.id);
const say = (text, emotion) => ({ type: 'say', text, emotion, local: true });

try {
  // The default settings, nothing listening on the default endpoint: the offline and local options.
  {
    const { home } = freshHome();
    const app = startProgram(binary, home);
    const options = reply(await app.call('list_brain_options')).value;
    assert.deepEqual(options, [
      { id: 'brain-offline', label: '🌙 离线小脑（无需联网）', checked: false },
      { id: 'brain-local', label: '⬇ 本地大脑（0 token · 下载约 2382 MB）', checked: false },
    ]);
    assert.equal(await app.close(), 0);
  }

  // A fake endpoint: its models, the configured one checked; then every kind of id.
  {
    const fake = await modelServer();
    const { home, read } = freshHome({ 'brain.json': JSON.stringify({ base_url: `${fake.url}/v1//`, api_key: 'sk-e2e' }) });
    const app = startProgram(binary, home, [], { captureStderr: true });
    assert.deepEqual(ids(reply(await app.call('list_brain_options')).value),
      ['*model:qwen3.6:35b-a3b', 'model:llama3', 'brain-offline', 'brain-local']);
    assert.ok(fake.heads.every((h) => h.url === '/v1/models' && h.authorization === 'Bearer sk-e2e'));

    let out = await app.call('choose_brain', { id: 'brain-offline' });
    assert.equal(reply(out).value, null);
    assert.deepEqual(eventsOf(out).filter((e) => e.event === 'pbp-command').map((e) => e.payload),
      [say('切到离线小脑啦，断网也能陪你聊天～', 'happy')]);
    assert.equal(JSON.parse(read('brain.json')).provider, 'offline');

    out = await app.call('choose_brain', { id: 'brain-agent:hermes' });
    assert.deepEqual(eventsOf(out).filter((e) => e.event === 'pbp-command').map((e) => e.payload),
      [say('好嘞！以后由「hermes」当我的大脑～', 'happy')]);
    assert.equal(JSON.parse(read('brain.json')).preferred_agent, 'hermes');

    out = await app.call('choose_brain', { id: 'model:llama3' });
    assert.deepEqual(eventsOf(out).filter((e) => e.event === 'model-changed').map((e) => e.payload), ['llama3']);
    assert.equal(JSON.parse(read('brain.json')).model, 'llama3');

    const before = read('brain.json');
    out = await app.call('choose_brain', { id: 'Brain-Offline' });
    assert.equal(reply(out).value, null);
    assert.equal(read('brain.json'), before);
    out = await app.call('choose_brain', { id: 'brain-local' });
    // Not installed: the installation starts, and a test build names no download server.
    assert.deepEqual(reply(out), { id: reply(out).id, ok: false, error: '下载失败：本程序构建时没有给出下载地址' });
    assert.equal(read('brain.json'), before);

    // Think mode by command, then by the settings menu's check item.
    out = await app.call('set_think', { on: true });
    assert.deepEqual(eventsOf(out).filter((e) => e.event === 'think-changed').map((e) => e.payload), [true]);
    assert.equal(reply(await app.call('get_think')).value, true);
    assert.equal(JSON.parse(read('brain.json')).think, true);
    // The menus are refreshed in the background; a list call afterwards waits its turn for the
    // brain lock, and the refresh it follows has reached the menu by the next request.
    await app.call('list_brain_options');
    await app.call('get_think');
    assert.equal(reply(await app.call('open_settings_menu')).value, null);
    app.raw('{"menu":"toggle-think"}');
    assert.equal((await untilEvent(app, 'think-changed')).at(-1).payload, false);
    assert.equal(reply(await app.call('get_think')).value, false);

    // The settings menu holds the models of the last refresh, and a click on one chooses it.
    assert.equal(reply(await app.call('open_settings_menu')).value, null);
    app.raw('{"menu":"model:qwen3.6:35b-a3b"}');
    assert.equal((await untilEvent(app, 'model-changed')).at(-1).payload, 'qwen3.6:35b-a3b');
    assert.equal(JSON.parse(read('brain.json')).model, 'qwen3.6:35b-a3b');
    assert.equal(await app.close(), 0);
    assert.equal(app.stderr().includes('sk-e2e'), false);
  }

  // Fake agents and no brain chosen yet: the probe connects the first of them and the pet says so.
  {
    const { home, read } = freshHome();
    const bin = join(home, '.local/bin');
    mkdirSync(bin, { recursive: true });
    for (const name of ['claude', 'hermes']) writeFileSync(join(bin, name), '#!/bin/sh\nexit 0\n', { mode: 0o700 });
    const app = startProgram(binary, home);
    const seen = await untilEvent(app, 'pbp-command');
    assert.deepEqual(seen.at(-1).payload, say('找到 Claude Code 啦，已经自动接成我的大脑～', 'happy'));
    assert.equal(seen.filter((l) => l.event === 'brain-options-changed').length, 1);
    assert.equal((await app.next()).event, 'brain-options-changed');
    const config = JSON.parse(read('brain.json'));
    assert.equal(config.provider, 'agent');
    assert.equal(config.preferred_agent, 'claude-code');
    assert.equal(config.onboarding_done, true);
    assert.deepEqual(ids(reply(await app.call('list_brain_options')).value),
      ['*brain-agent:claude-code', 'brain-agent:hermes', 'brain-offline', 'brain-local']);
    assert.equal(await app.close(), 0);
  }
  console.log('options headless e2e: ok');
} finally {
  for (const server of servers) server.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}
