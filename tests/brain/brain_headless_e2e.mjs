// The brains through the real `ombrel --headless`: brain.json at start, chat through the offline
// brain with its answers, history.json and memories.json, and the memory commands on seeded files.
// Usage: node brain_headless_e2e.mjs PATH_TO_OMBREL
import { mkdtempSync, mkdirSync, readFileSync, rmSync, existsSync, writeFileSync, statSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { start as startProgram, reply, eventsOf } from '../shell/headless_driver.mjs';

const binary = process.argv[2];
const defaults = '{\n  "provider": "auto",\n  "preferred_agent": null,\n  "onboarding_done": false,\n' +
  '  "base_url": "http://127.0.0.1:11434/v1",\n  "model": "qwen3.6:35b-a3b",\n  "api_key": "",\n' +
  '  "temperature": 0.7,\n  "ollama_native": null,\n  "think": false\n}';

// A fresh HOME with the per-user folder and the given files in it.
function freshHome(files = {}) {
  const home = mkdtempSync(join(tmpdir(), 'ombrel-brain-e2e-'));
  const appDir = join(home, '.local/share/com.corvane.desktop');
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(appDir, name), text);
  return { home, appDir, read: (name) => readFileSync(join(appDir, name), 'utf8') };
}

const mode = (path) => statSync(path).mode & 0o777;
const homes = [];
const run = (files) => { const h = freshHome(files); homes.push(h.home); return h; };

try {
  // An empty folder: brain.json with the defaults, byte for byte, private; nothing else of the brain.
  {
    const { home, appDir, read } = run();
    const app = startProgram(binary, home);
    const out = await app.call('get_memory_info');
    assert.equal(app.text(1), '{"id":1,"ok":true,"value":{"count":0,"unlocked":false,"unlock_level":6}}');
    assert.deepEqual(eventsOf(out), []);
    assert.equal(read('brain.json'), defaults);
    assert.equal(mode(join(appDir, 'brain.json')), 0o600);
    assert.ok(!existsSync(join(appDir, 'history.json')));
    assert.ok(!existsSync(join(appDir, 'memories.json')));
    assert.equal(await app.close(), 0);
  }

  // A rejected brain.json is left as it is; the chat still answers, on the defaults.
  {
    const rejected = '{"provider": "offline", "model": null, "api_key": "sk-e2e"}';
    const { home, appDir, read } = run({ 'brain.json': rejected });
    const app = startProgram(binary, home);
    const out = await app.call('chat_message', { text: '早安' });
    assert.deepEqual(reply(out).value, { say: '早呀！今天也一起加油～', emotion: 'excited', actions: ['wave'], memory: null });
    assert.equal(await app.close(), 0);
    assert.equal(read('brain.json'), rejected);
    assert.deepEqual(readdirSync(appDir).filter((n) => n.startsWith('brain.json')), ['brain.json']);
  }

  // Chat through the offline brain: "pet-state" first, then the compact answer with keys in order.
  {
    const { home, appDir, read } = run({ 'brain.json': '{"provider": "offline"}' });
    const app = startProgram(binary, home);
    const lines = [
      ['你好', '{"say":"你好呀！我一直在桌面陪着你呢～","emotion":"happy","actions":["wave"],"memory":null}'],
      ['我叫小明', '{"say":"记住啦！以后我会这样叫你～","emotion":"excited","actions":["celebrate"],"memory":["用户的名字是小明"]}'],
      ['你好，我叫小明。', '{"say":"你好呀！我一直在桌面陪着你呢～","emotion":"happy","actions":["wave"],"memory":["用户的名字是小明"]}'],
      ['我的名字是小红，我叫红红', '{"say":"记住啦！以后我会这样叫你～","emotion":"excited","actions":["celebrate"],"memory":["用户的名字是红红","用户的名字是小红，我叫红红"]}'],
      ['你能做什么', '{"say":"我会聊天、记住你说的重要事情，还会散步、转圈、挥手和陪 Agent 工作～","emotion":"excited","actions":["wave"],"memory":null}'],
      ['你在做什么', '{"say":"我在偷偷观察你的桌面，顺便等你来找我玩呀～","emotion":"happy","actions":["look_around"],"memory":null}'],
      ['为什么', '{"say":"这个问题超出离线小脑的能力啦。可以到「设置 → 大脑」免费下载本地大脑，装好会自动连接，断网可用、0 token 消耗～","emotion":"thinking","actions":[],"memory":null}'],
      ['', '{"say":"嗯嗯，我在认真听。然后呢？","emotion":"idle","actions":[],"memory":null}'],
    ];
    let id = 0;
    for (const [text, answer] of lines) {
      const out = await app.call('chat_message', { text });
      id += 1;
      assert.deepEqual(eventsOf(out).map((e) => e.event), ['pet-state'], text);
      assert.equal(app.text(id), `{"id":${id},"ok":true,"value":${answer}}`, text);
    }
    let out = await app.call('chat_message', { text: '现在几点了？' });
    id += 1;
    assert.match(reply(out).value.say, /^现在是 \d\d:\d\d，忙归忙，也记得歇一歇呀～$/);
    out = await app.call('chat_message', {});
    id += 1;
    assert.equal(reply(out).ok, false);
    assert.deepEqual(eventsOf(out), []);  // nothing recorded on the pet
    assert.equal(await app.close(), 0);

    // The newest 12 history entries, compact, keys in byte order.
    const history = read('history.json');
    assert.ok(!history.includes(' {') && !history.includes('\n'));
    const entries = JSON.parse(history);
    assert.equal(entries.length, 12);
    assert.equal(history.slice(0, 11), '[{"content"');
    assert.deepEqual(entries.slice(-2), [
      { content: '现在几点了？', role: 'user' },
      { content: entries[11].content, role: 'assistant' },
    ]);
    assert.deepEqual(entries.slice(0, 2), [
      { content: '我的名字是小红，我叫红红', role: 'user' },
      { content: '记住啦！以后我会这样叫你～', role: 'assistant' },
    ]);
    // The memories, pretty, once each, in the order learned.
    const memories = read('memories.json');
    const items = JSON.parse(memories);
    assert.deepEqual(items.map((m) => [m.content, m.category]),
      [['用户的名字是小明', 'general'], ['用户的名字是红红', 'general'], ['用户的名字是小红，我叫红红', 'general']]);
    assert.equal(memories, '[\n' + items.map((m) =>
      `  {\n    "content": ${JSON.stringify(m.content)},\n    "ts": ${m.ts},\n    "category": "${m.category}"\n  }`).join(',\n') + '\n]');
    for (const name of ['history.json', 'memories.json']) assert.equal(mode(join(appDir, name)), 0o600, name);
    assert.equal(read('brain.json'), '{"provider": "offline"}');
  }

  // Seeded files: the level gates the recall, the context picks the category.
  {
    const now = Math.floor(Date.now() / 1000);
    const pet = (level) => JSON.stringify({ mood: 0.8, energy: 0.8, last_interaction: now, updated: now, level, exp: 0 });
    const memories = JSON.stringify([
      { content: '每天熬夜', ts: 1, category: 'habit' },
      { content: '明天上线', ts: 2, category: 'project' },
      { content: '没有类别', ts: 3 },
    ]);
    for (const [level, unlocked] of [[3, false], [6, true]]) {
      const { home } = run({ 'petstate.json': pet(level), 'memories.json': memories });
      const app = startProgram(binary, home);
      await app.call('get_memory_info');
      assert.equal(app.text(1), `{"id":1,"ok":true,"value":{"count":3,"unlocked":${unlocked},"unlock_level":6}}`);
      let out = await app.call('recall_memory', { context: 'agent' });
      if (!unlocked) {
        assert.equal(app.text(2), '{"id":2,"ok":true,"value":null}');
      } else {
        assert.equal(app.text(2), '{"id":2,"ok":true,"value":{"category":"project","content":"明天上线"}}');
        out = await app.call('recall_memory', { context: 'morning' });
        assert.deepEqual(reply(out).value, { category: 'project', content: '明天上线' });
        out = await app.call('recall_memory', { context: 'idle' });
        assert.ok(['每天熬夜', '明天上线', '没有类别'].includes(reply(out).value.content));
        out = await app.call('recall_memory', { context: 7 });
        assert.equal(reply(out).ok, false);
      }
      assert.equal(await app.close(), 0);
    }
  }
  console.log('brain headless e2e: ok');
  // Fake coding agents in HOME/.local/bin: Codex fails, Claude Code answers and becomes preferred;
  // each gets exactly its arguments, the agent-work folder and the prompt on standard input. The
  // onboarding is done, so the brain probe (2 s after start) only reloads the brain lists.
  {
    const { home, appDir, read } = run({ 'brain.json':
      '{"provider": "auto", "onboarding_done": true, "base_url": "http://127.0.0.1:1/v1"}' });
    const bin = join(home, '.local/bin');
    mkdirSync(bin, { recursive: true });
    const rec = join(home, 'rec');
    mkdirSync(rec);
    const agent = (file, act) => writeFileSync(join(bin, file),
      `#!/bin/sh\nfor a in "$@"; do printf '[%s]' "$a"; done > '${rec}/${file}.args'\npwd > '${rec}/${file}.cwd'\n` +
      `cat > '${rec}/${file}.in'\n${act}\n`, { mode: 0o700 });
    agent('codex', "printf '\\n  \\n登录已过期\\nmore\\n' >&2; exit 2");
    agent('claude', 'printf \'抱抱你～\\n{"emotion":"happy","actions":["wave"]}\\n\'');
    const app = startProgram(binary, home, [], { captureStderr: true });
    const out = await app.call('chat_message', { text: '早安' });
    assert.deepEqual(eventsOf(out).map((e) => e.event).filter((e) => e !== 'brain-options-changed'), ['pet-state']);
    assert.deepEqual(reply(out).value, { say: '抱抱你～', emotion: 'happy', actions: ['wave'], memory: null });
    assert.equal(await app.close(), 0);
    assert.equal(app.stderr(), 'Agent brain Codex unavailable: Codex 返回失败：登录已过期\n');
    const r = (name) => readFileSync(join(rec, name), 'utf8');
    assert.equal(r('codex.args'), '[exec][--ephemeral][--ignore-user-config][--ignore-rules][--sandbox][read-only]' +
      '[--skip-git-repo-check][--color][never][-]');
    assert.equal(r('claude.args'), '[-p][--output-format][text][--tools][]');
    assert.equal(r('codex.cwd'), join(appDir, 'agent-work') + '\n');
    assert.equal(r('claude.in'), r('codex.in'));
    assert.ok(r('claude.in').startsWith('你现在只充当“'));
    assert.ok(r('claude.in').endsWith('\n最近对话：\n暂无\n用户：早安'));
    const config = JSON.parse(read('brain.json'));
    assert.equal(config.provider, 'agent');
    assert.equal(config.preferred_agent, 'claude-code');
    assert.deepEqual(JSON.parse(read('history.json')),
      [{ content: '早安', role: 'user' }, { content: '抱抱你～', role: 'assistant' }]);
  }
} finally {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}
