// The agent registry and registration through the real `ombrel --headless`, in a temporary home
// holding the five agents' files and a fake Claude Code: the settings menu's "connect-agents"
// twice, the files it leaves, and the registry across a restart.
// Usage: node agents_headless_e2e.mjs PATH_TO_OMBREL
import { chmodSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { start as startProgram, reply } from '../../shell/headless_driver.mjs';

const binary = process.argv[2];
const home = mkdtempSync(join(tmpdir(), 'ombrel-agents-e2e-'));
const at = (relative) => join(home, relative);
const read = (relative) => readFileSync(at(relative), 'utf8');
function put(relative, text, mode = 0o644) {
  mkdirSync(join(at(relative), '..'), { recursive: true });
  writeFileSync(at(relative), text);
  chmodSync(at(relative), mode);
}

const say = (text, emotion) => ({ event: 'pbp-command', payload: { type: 'say', local: true, text, emotion } });

// Clicks "connect-agents" in the settings pop-up and answers the pet's remark.
async function connectFromMenu(app) {
  assert.equal(reply(await app.call('open_settings_menu')).ok, true);
  app.raw('{"menu":"connect-agents"}');
  for (;;) {
    const line = await app.next();
    if (line.event === 'pbp-command') return line;
  }
}

// Generous: the start-up brain probe runs 2 s after start, later on a loaded machine.
const PROBE_WAIT_MS = 120000;

// Waits out the start-up brain probe of a first start: it registers the pet with the fake Claude
// Code, takes it as the brain and says so between two brain-options-changed events. The steps
// after it then see no line or claude.log entry of its own.
async function probeDone(app) {
  let timer;
  const expired = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error('the start-up brain probe did not speak')), PROBE_WAIT_MS);
  });
  const spoken = (async () => {
    for (;;) {
      const line = await app.next();
      if (line.event !== 'pbp-command') continue;
      assert.deepEqual(line, say('找到 Claude Code 啦，已经自动接成我的大脑～', 'happy'));
      break;
    }
    for (;;) if ((await app.next()).event === 'brain-options-changed') return;
  })();
  try {
    await Promise.race([spoken, expired]);
  } finally {
    clearTimeout(timer);
  }
}

try {
  put('.config/Claude/claude_desktop_config.json', '{"mcpServers":{"other":{"command":"x"}},"theme":"dark"}', 0o600);
  put('dotfiles/codex.toml', 'model = "o3"\n', 0o640);
  mkdirSync(at('.codex'));
  symlinkSync('../dotfiles/codex.toml', at('.codex/config.toml'));
  put('.openclaw/openclaw.json', '// mine\n{}');
  put('.hermes/config.yaml', 'model: x\nmcp_servers:\n  other:\n    url: y\n');
  put('.local/bin/claude', `#!/bin/sh\necho "$*" >> "${at('claude.log')}"\nexit 0\n`, 0o755);

  const claudeAdd = 'mcp remove --scope user pet\n' +
    'mcp add --transport http --scope user pet http://127.0.0.1:9420/mcp?client=claude-code\n';
  let app = startProgram(binary, home);
  await probeDone(app);
  assert.equal(read('claude.log'), claudeAdd);
  // Start-up approved the installed agents.
  assert.deepEqual(reply(await app.call('list_agents')).value,
    [['Claude Code', true, false], ['Claude 桌面', true, false], ['Codex', true, false]]);

  const first = await connectFromMenu(app);
  assert.deepEqual(first, say('接好啦：Claude 桌面、Codex、Claude Code、Hermes！他们干活时我帮你盯着～', 'excited'));
  assert.equal(read('.config/Claude/claude_desktop_config.json'),
    '{\n  "mcpServers": {\n    "other": {\n      "command": "x"\n    },\n    "pet": {\n      "args": [\n' +
    '        "-y",\n        "mcp-remote",\n        "http://127.0.0.1:9420/mcp?client=claude-desktop"\n      ],\n' +
    '      "command": "npx"\n    }\n  },\n  "theme": "dark"\n}');
  assert.equal(statSync(at('.config/Claude/claude_desktop_config.json')).mode & 0o777, 0o600);
  const codex = 'model = "o3"\n\n[mcp_servers.pet]\ncommand = "npx"\n' +
    'args = ["-y", "mcp-remote", "http://127.0.0.1:9420/mcp?client=codex"]\n';
  assert.equal(read('.codex/config.toml'), codex);
  assert.ok(lstatSync(at('.codex/config.toml')).isSymbolicLink());
  assert.equal(readlinkSync(at('.codex/config.toml')), '../dotfiles/codex.toml');
  assert.equal(statSync(at('dotfiles/codex.toml')).mode & 0o777, 0o640);
  assert.equal(read('.openclaw/openclaw.json'), '// mine\n{}');  // not JSON: left alone
  const hermes = 'model: x\nmcp_servers:\n  pet:\n    url: "http://127.0.0.1:9420/mcp?client=hermes"\n  other:\n    url: y\n';
  assert.equal(read('.hermes/config.yaml'), hermes);
  assert.equal(read('claude.log'), claudeAdd + claudeAdd);

  // A second click: the same entries, Codex's and Hermes's files as they were.
  const second = await connectFromMenu(app);
  assert.deepEqual(second,
    say('接好啦：Claude 桌面（已刷新）、Codex（已接过）、Claude Code、Hermes（已接过）！他们干活时我帮你盯着～', 'excited'));
  assert.equal(read('.codex/config.toml'), codex);
  assert.equal(read('.hermes/config.yaml'), hermes);

  // The command answers the same text and says it (the pet's periodic "pet-state" may come between).
  const out = await app.call('connect_agents_cmd');
  assert.equal(reply(out).value, second.payload.text);
  assert.deepEqual(out.slice(0, -1).filter((line) => line.event !== 'pet-state'), [second]);

  // An answer is kept in agents.json and survives a restart; a denied installed agent stays denied.
  assert.deepEqual(reply(await app.call('set_agent_approval', { name: 'Codex', approved: false })).value, null);
  assert.deepEqual(reply(await app.call('resolve_agent', { name: 'Hermes', approved: true })).value, null);
  assert.equal(await app.close(), 0);
  app = startProgram(binary, home);
  assert.deepEqual(reply(await app.call('list_agents')).value,
    [['Claude Code', true, false], ['Claude 桌面', true, false], ['Codex', false, true], ['Hermes', true, false]]);
  const stored = JSON.parse(read('.local/share/com.corvane.desktop/agents.json'));
  assert.deepEqual(Object.keys(stored).sort(), ['Claude Code', 'Claude 桌面', 'Codex', 'Hermes']);
  assert.deepEqual(stored.Codex.approved, false);
  assert.equal(await app.close(), 0);
} finally {
  rmSync(home, { recursive: true, force: true });
}
