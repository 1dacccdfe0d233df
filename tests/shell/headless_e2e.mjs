// Drives the real `ombrel --headless` through its JSON lines with a temporary HOME: every reply,
// error and event in order, and the files start-up and the commands leave behind.
// Usage: node headless_e2e.mjs PATH_TO_OMBREL
import { mkdtempSync, mkdirSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { isUtf8 } from 'node:buffer';
import { start as startProgram, reply, eventsOf } from './headless_driver.mjs';

const binary = process.argv[2];
const start = (home, extraArgs) => startProgram(binary, home, extraArgs, { mcp: true });

const home = mkdtempSync(join(tmpdir(), 'ombrel-e2e-'));
const appDir = join(home, '.local/share/com.corvane.desktop');
try {
  let app = start(home);

  // Start-up wrote the pet and the MCP settings.
  let out = await app.call('get_ui_config');
  assert.deepEqual(out, [{ id: 1, ok: true, value: { scale: 1.0, opacity: 1.0, always_on_top: true, token_warn: 500000 } }]);
  assert.equal(app.text(1), '{"id":1,"ok":true,"value":{"scale":1.0,"opacity":1.0,"always_on_top":true,"token_warn":500000}}');
  assert.ok(existsSync(join(appDir, 'petstate.json')));
  assert.equal(readFileSync(join(appDir, 'mcp.json'), 'utf8'), '{\n  "enabled": true,\n  "port": 9420,\n  "token": ""\n}');
  assert.ok(!existsSync(join(appDir, 'ui.json')));

  // Display settings: clamped, stored, announced before the reply.
  out = await app.call('set_ui_config', { scale: 2.5, opacity: 0.1, alwaysOnTop: false });
  assert.deepEqual(eventsOf(out), [{ event: 'ui-config', payload: { scale: 1.8, opacity: 0.3, always_on_top: false, token_warn: 500000 } }]);
  assert.deepEqual(reply(out), { id: 2, ok: true, value: null });
  assert.equal(readFileSync(join(appDir, 'ui.json'), 'utf8'),
    '{\n  "scale": 1.8,\n  "opacity": 0.3,\n  "always_on_top": false,\n  "token_warn": 500000\n}');

  // Errors: unknown names, argument errors (the first failing argument wins).
  out = await app.call('Get_state');
  assert.deepEqual(out, [{ id: 3, ok: false, error: 'Command Get_state not found' }]);
  out = await app.call('set_token_warn', { value: -5 });
  assert.deepEqual(out, [{ id: 4, ok: false, error: 'invalid args `value` for command `set_token_warn`: invalid value: integer `-5`, expected u64' }]);
  out = await app.call('set_ui_config', { opacity: 'x' });
  assert.deepEqual(out, [{ id: 5, ok: false, error: 'invalid args `scale` for command `set_ui_config`: command set_ui_config missing required key scale' }]);
  out = await app.call('set_ui_config', { scale: 1e39, opacity: 1, alwaysOnTop: true });
  assert.deepEqual(out, [{ id: 6, ok: false, error: 'invalid args `scale` for command `set_ui_config`: invalid value: floating point `1e39`, expected f32' }]);

  // The fixed answers of the polled commands.
  assert.deepEqual(reply(await app.call('cursor_point')), { id: 7, ok: true, value: [-1.0, -1.0] });
  assert.deepEqual(reply(await app.call('mouse_left_down')), { id: 8, ok: true, value: false });
  assert.deepEqual(reply(await app.call('input_activity')), { id: 9, ok: true, value: [0, 0] });
  assert.deepEqual(reply(await app.call('frontmost_window')), { id: 10, ok: true, value: null });

  // The settings window, then a command from its page.
  assert.deepEqual(await app.call('open_settings_window'), [{ id: 11, ok: true, value: null }]);
  assert.deepEqual(await app.call('set_ignore_cursor_events', { ignore: true }, 'settings'), [{ id: 12, ok: true, value: null }]);
  out = await app.call('bring_pet_back', {}, 'settings');
  assert.deepEqual(out, [{ event: 'bring-pet-back', payload: null }, { id: 13, ok: true, value: null }]);
  assert.deepEqual(await app.call('toggle_pet'), [{ id: 14, ok: true, value: null }]);
  assert.deepEqual(await app.call('cursor_point', {}, 'nowhere'), [{ id: 15, ok: false, error: 'window not found: nowhere' }]);

  // Lines that are not requests.
  app.raw('not json');
  assert.deepEqual(await app.next(), { id: null, ok: false, error: 'a request is one JSON object per line' });
  app.raw('{"menu":"bring-pet-back"}');  // the tray item, as a user's click
  assert.deepEqual(await app.next(), { event: 'bring-pet-back', payload: null });
  app.raw('{"menu":"no-such-item"}');
  assert.deepEqual(await app.next(), { menu: 'no-such-item', ok: false, error: 'no menu item no-such-item is on screen' });

  // End of input quits with code 0, after the replies still owed.
  app.raw(JSON.stringify({ id: 'last', cmd: 'open_settings_window' }));
  assert.equal(await app.close(), 0);

  // A second start keeps the files and the settings.
  app = start(home, ['--monitors', '0,0,2560,1440,1.5;2560,0,1920,1080,1']);
  out = await app.call('get_ui_config');
  assert.deepEqual(reply(out).value, { scale: 1.8, opacity: 0.3, always_on_top: false, token_warn: 500000 });

  // The pet's commands: the view in field order, events before the reply, errors.
  out = await app.call('get_state');
  assert.deepEqual(Object.keys(reply(out).value).slice(0, 3), ['mood', 'energy', 'emotion']);
  assert.match(app.text(2), /^\{"id":2,"ok":true,"value":\{"mood":0\.8,"energy":0\.8,"emotion":/);
  out = await app.call('record_interaction', { kind: 'pat' });
  assert.equal(out.length, 1, 'a pat answers the calling page only');
  assert.equal(reply(out).ok, true);
  out = await app.call('set_pet_name', { name: '  小团子  ' });
  assert.deepEqual(eventsOf(out).map((e) => e.event), ['pet-state']);
  assert.deepEqual(eventsOf(out)[0].payload, reply(out).value);
  assert.equal(reply(out).value.name, '小团子');
  assert.equal(reply(out).value.named, true);
  out = await app.call('feed_pet', { cost: 0, moodUp: 1, energyUp: 0, bondUp: 0.1, label: '小饼干' });
  assert.deepEqual(eventsOf(out), [
    { event: 'pet-state', payload: reply(out).value },
    { event: 'pbp-command', payload: { emotion: 'happy', local: true, text: '小饼干…嗯嗯，真好吃～谢谢你！', type: 'say' } },
    { event: 'pbp-command', payload: { action: 'hug_leaf', type: 'act' } },
  ]);
  out = await app.call('buy_outfit', { id: 'crown', cost: 4000000000 });
  assert.deepEqual(out, [{ id: 6, ok: false, error: '橡果不够啦' }]);
  out = await app.call('feed_pet', { cost: 1.5 });
  assert.deepEqual(out, [{ id: 7, ok: false, error: 'invalid args `cost` for command `feed_pet`: invalid type: floating point `1.5`, expected u32' }]);
  out = await app.call('record_interaction', {});
  assert.deepEqual(out, [{ id: 8, ok: false, error: 'invalid args `kind` for command `record_interaction`: command record_interaction missing required key kind' }]);
  out = await app.call('get_milestones');
  assert.ok(reply(out).value.some((m) => m.kind === 'met'));
  out = await app.call('update_owner_profile', { ownerName: 'A', ownerCall: 'B', ownerBirthday: '2000-02-30' });
  assert.deepEqual(out, [{ id: 10, ok: false, error: '生日格式不正确' }]);

  // Quitting ends the program at once, while its input is still open.
  out = await app.call('quit_app');
  assert.deepEqual(reply(out), { id: 11, ok: true, value: null });
  assert.equal(await app.exitWithInputOpen(), 0, 'quit_app left the program running');

  app = start(home);
  assert.equal(reply(await app.call('get_ui_config')).ok, true);

  // Skins and clips from the per-user folder, read anew at each call.
  mkdirSync(join(appDir, 'skins/mine'), { recursive: true });
  mkdirSync(join(appDir, 'anim'), { recursive: true });
  writeFileSync(join(appDir, 'skins/mine/Pet.RIV'), 'RIVE');
  writeFileSync(join(appDir, 'anim/idle.mp4'), 'clip');
  assert.deepEqual(reply(await app.call('load_skin')), { id: 2, ok: true, value: { builtin: 'dog' } });
  writeFileSync(join(appDir, 'skin.json'), '{"selected":"mine"}');
  assert.deepEqual(reply(await app.call('load_skin')),
    { id: 3, ok: true, value: { manifest: null, riv_base64: Buffer.from('RIVE').toString('base64'), skin_id: 'mine' } });
  assert.deepEqual(reply(await app.call('load_model')), { id: 4, ok: true, value: null });
  assert.deepEqual(reply(await app.call('save_skin_draft', { skinId: 'mine', draft: { b: 1, a: [true] } })),
    { id: 5, ok: true, value: join(appDir, 'skins/mine/draft-manifest.json') });
  assert.equal(readFileSync(join(appDir, 'skins/mine/draft-manifest.json'), 'utf8'), '{\n  "a": [\n    true\n  ],\n  "b": 1\n}');
  assert.deepEqual(reply(await app.call('list_anims')), { id: 6, ok: true, value: ['idle'] });
  assert.deepEqual(reply(await app.call('load_anim', { name: 'idle' })), { id: 7, ok: true, value: Buffer.from('clip').toString('base64') });
  assert.deepEqual(reply(await app.call('load_anim', { name: '../idle' })), { id: 8, ok: false, error: '非法片段名' });

  // A skin folder holding a name in Latin-1 (here a folder "caf\xe9.riv", which cannot be read as
  // a file): the failure names it with U+FFFD, and the program answers on.
  mkdirSync(join(appDir, 'skins/latin'), { recursive: true });
  mkdirSync(Buffer.concat([Buffer.from(join(appDir, 'skins/latin/caf')), Buffer.from([0xe9]), Buffer.from('.riv')]));
  writeFileSync(join(appDir, 'skin.json'), '{"selected":"latin"}');
  assert.deepEqual(reply(await app.call('load_skin')),
    { id: 9, ok: false, error: `读取 riv 失败：${join(appDir, 'skins/latin/caf\uFFFD.riv')} is not a regular file` });

  // JSON nested past the reader's limit is a bad line, however deep; arguments up to the limit
  // are taken, and the program answers on.
  const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
  app.raw(`{"id":"deep","cmd":"save_skin_draft","args":{"skinId":"mine","draft":${nested(200000)}}}`);
  assert.deepEqual(await app.next(), { id: null, ok: false, error: 'a request nests deeper than 130 levels' });
  app.raw(`{"id":"deep","cmd":"save_skin_draft","args":{"skinId":"mine","draft":${nested(129)}}}`);
  assert.deepEqual(await app.next(), { id: null, ok: false, error: 'a request nests deeper than 130 levels' });
  assert.deepEqual(reply(await app.call('save_skin_draft', { skinId: 'mine', draft: JSON.parse(nested(128)) })),
    { id: 10, ok: true, value: join(appDir, 'skins/mine/draft-manifest.json') });
  assert.ok(isUtf8(app.output()), 'the output is not valid UTF-8');

  // The tray's "quit" item ends it at once too.
  app.raw('{"menu":"quit"}');
  assert.equal(await app.exitWithInputOpen(), 0, 'the menu item "quit" left the program running');
  console.log('headless end-to-end: ok');
} finally {
  rmSync(home, { recursive: true, force: true });
}
