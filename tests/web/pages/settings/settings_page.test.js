// The settings window's page in Chromium against the fake native side under the fake clock:
// start-up order, the coalescing of "pet-state", the settings tab's controls and toasts, the
// window drag from the header, and native texts shown literally.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, shellDragScript } from '../../harness.js';
import { callsOf, click, openSettings, text } from '../../settings_page.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const open = (table, options) => openSettings(h, table, options);
const classes = (p, sel) => p.page.evaluate((s) => [...document.querySelector(s).classList], sel);
const toast = (p) => p.page.evaluate(() => {
  const t = document.getElementById('toast');
  return { text: t.textContent, shown: t.classList.contains('show') };
});
async function settingsTab(p) {
  await click(p, '.tab[data-tab="settings"]');
}

const STEPS = ['get_ui_config', 'get_think', 'get_autostart', 'get_milestones', 'get_identity_profile',
  'get_state', 'get_owned_outfits', 'list_brain_options', 'list_agents', 'get_state', 'get_growth_detail',
  'get_memory_info'];

test('start-up runs its steps one after the other, each awaited', async () => {
  const held = Object.fromEntries(STEPS.map((c) => [c, { hold: true }]));
  const p = await open(held);
  for (let i = 0; i < STEPS.length; i += 1) {
    assert.deepEqual(await p.commands(), STEPS.slice(0, i + 1), `after step ${i}`);
    await p.release(STEPS[i], { error: 'not now' });
  }
  assert.deepEqual(await p.commands(), STEPS);
  // Every failure left the markup's defaults, and the lists their empty lines.
  assert.equal(await text(p, '#scale-v'), '100%');
  assert.equal(await p.page.inputValue('#token-warn'), '500000');
  assert.equal(await text(p, '#brains'), '暂无可用大脑');
  assert.equal(await text(p, '#agents'), '还没有 agent 来敲过门');
  assert.equal(await text(p, '#g-memory'), '…');
  assert.deepEqual(p.errors(), []);
  await p.close();
});

test('the display settings fill the controls; sliders send set_ui_config on every input', async () => {
  const p = await open({
    get_ui_config: { value: { scale: 1.25, opacity: 0.5, always_on_top: false, token_warn: 120000 } },
    get_think: { value: true }, get_autostart: { value: true },
  });
  assert.equal(await p.page.inputValue('#scale'), '1.25');
  assert.equal(await text(p, '#scale-v'), '125%');
  assert.equal(await text(p, '#opacity-v'), '50%');
  assert.equal(await p.page.isChecked('#aot'), false);
  assert.equal(await p.page.isChecked('#think'), true);
  assert.equal(await p.page.isChecked('#autostart'), true);
  assert.equal(await p.page.inputValue('#token-warn'), '120000');
  await settingsTab(p);
  // Three input events of one drag, each sent at once, none awaited.
  await p.page.evaluate(() => {
    const s = document.getElementById('scale');
    for (const v of ['1.3', '1.35', '1.4']) {
      s.value = v;
      s.dispatchEvent(new Event('input'));
    }
  });
  await p.page.click('#aot');
  await p.advance(0);
  assert.deepEqual((await callsOf(p, 'set_ui_config')).map((c) => c.args), [
    { scale: 1.3, opacity: 0.5, alwaysOnTop: false }, { scale: 1.35, opacity: 0.5, alwaysOnTop: false },
    { scale: 1.4, opacity: 0.5, alwaysOnTop: false }, { scale: 1.4, opacity: 0.5, alwaysOnTop: true },
  ]);
  assert.equal(await text(p, '#scale-v'), '140%');
  await p.page.click('#think');
  await p.page.click('#autostart');
  await p.advance(0);
  assert.deepEqual((await callsOf(p, 'set_think')).map((c) => c.args), [{ on: false }]);
  assert.deepEqual((await callsOf(p, 'set_autostart')).map((c) => c.args), [{ on: false }]);
  await p.close();
});

test('the token field sends a whole number the command takes and keeps what was typed', async () => {
  const p = await open({ set_token_warn: { error: 'refused' } });
  await settingsTab(p);
  const cases = [['123456.9', 123456], ['-5', 0], ['1e400', Number.MAX_SAFE_INTEGER], ['', 0], ['很多', 0],
    ['Infinity', Number.MAX_SAFE_INTEGER],
    ['9007199254740993', Number.MAX_SAFE_INTEGER]];
  for (const [typed, sent] of cases) {
    await p.page.fill('#token-warn', typed);
    await p.page.dispatchEvent('#token-warn', 'change');
    await p.advance(0);
    assert.deepEqual((await callsOf(p, 'set_token_warn')).at(-1).args, { value: sent }, typed);
    assert.equal(await p.page.inputValue('#token-warn'), typed, 'the field keeps the text');
  }
  assert.deepEqual(p.errors(), []);
  await p.close();
});

test('ten "pet-state" events in 800 ms: ten growth renders, one read each 800 ms after the first', async () => {
  const p = await open({ get_growth_detail: { value: { tokens_today: 1200 } } });
  const before = (await p.calls()).length;
  for (let i = 1; i <= 10; i += 1) {
    await p.emit('pet-state', { name: `豆豆${i}`, level: i });
    assert.equal(await text(p, '#g-name'), `豆豆${i}`);
    assert.equal(await text(p, '#g-lv'), `Lv ${i}`);
    await p.advance(70);
  }
  assert.deepEqual((await p.calls()).slice(before), [], 'nothing read before 800 ms');
  await p.advance(800 - 700 - 1);
  assert.deepEqual((await p.calls()).slice(before), []);
  await p.advance(1);
  assert.deepEqual((await p.commands()).slice(before).sort(),
    ['get_growth_detail', 'get_milestones', 'get_owned_outfits', 'get_state'].sort());
  assert.equal(await text(p, '#g-tok-today'), '1.2k');
  // The next event starts a new timer.
  await p.emit('pet-state', { name: '豆豆' });
  await p.advance(800);
  assert.equal((await callsOf(p, 'get_growth_detail')).length, 3);
  await p.close();
});

test('choosing the local brain: busy, its progress, then the toast and a fresh list', async () => {
  const options = [
    { id: 'brain-offline', label: '🌙 离线小脑（无需联网）', checked: true },
    { id: 'brain-local', label: '⬇ 本地大脑（0 token · 下载约 2382 MB）', checked: false },
  ];
  const p = await open({
    list_brain_options: { value: options },
    choose_brain: [{ hold: true }, { hold: true }],
  });
  await settingsTab(p);
  const local = '#brains .opt[data-id="brain-local"]';
  assert.deepEqual(await classes(p, '#brains .opt[data-id="brain-offline"]'), ['opt', 'on']);
  await click(p, local);
  assert.equal(await text(p, local), '准备本地大脑…');
  assert.ok((await classes(p, local)).includes('busy'));
  await p.emit('local-brain-progress', { phase: '下载运行环境', downloaded: 1, total: 4, percent: 0.25 });
  assert.equal(await text(p, local), '下载运行环境 25%');
  await p.emit('local-brain-progress', { phase: '下载本地大脑', percent: 0.995 });
  assert.equal(await text(p, local), '下载本地大脑 100%');
  // A click while busy sends nothing.
  await p.page.evaluate((s) => document.querySelector(s).click(), local);
  assert.equal((await callsOf(p, 'choose_brain')).length, 1);
  const lists = (await callsOf(p, 'list_brain_options')).length;
  await p.release('choose_brain', { value: null });
  assert.deepEqual(await toast(p), { text: '本地大脑已自动连接', shown: true });
  assert.equal((await callsOf(p, 'list_brain_options')).length, lists + 1);
  assert.equal(await text(p, local), '⬇ 本地大脑（0 token · 下载约 2382 MB）');
  assert.ok(!(await classes(p, local)).includes('busy'));
  // A failed download shows the start of the error text, cut before a split emoji.
  await click(p, local);
  await p.release('choose_brain', { error: `下载失败：${'网'.repeat(22)}😀后面` });
  assert.equal((await toast(p)).text, `安装失败：下载失败：${'网'.repeat(22)}`);
  assert.deepEqual((await callsOf(p, 'choose_brain')).map((c) => c.args), [{ id: 'brain-local' }, { id: 'brain-local' }]);
  await p.close();
});

test('other brains are never busy; progress without a local option changes nothing', async () => {
  const p = await open({
    list_brain_options: { value: [{ id: 'model:qwen', label: 'qwen', checked: false }] },
    choose_brain: { hold: true },
  });
  await settingsTab(p);
  await p.emit('local-brain-progress', { phase: '下载本地大脑', percent: 0.5 });
  assert.equal(await text(p, '#brains'), 'qwen');
  await click(p, '#brains .opt');
  await click(p, '#brains .opt');
  assert.equal((await callsOf(p, 'choose_brain')).length, 2, 'clickable again while choosing');
  await p.release('choose_brain', { value: null });
  assert.equal((await toast(p)).text, '已切换大脑');
  await p.close();
});

test('toasts: each goes 1.6 s after it shows, and an earlier one hides a later one', async () => {
  const p = await open({ check_update_now: [{ hold: true }] });
  await settingsTab(p);
  await click(p, '#refresh-brains');
  assert.deepEqual(await toast(p), { text: '刷新中…', shown: true });
  await p.advance(1000);
  await click(p, '#bring-pet-back');
  assert.deepEqual(await toast(p), { text: 'Pibbo已经回到主屏右下角', shown: true });
  await p.advance(599);
  assert.equal((await toast(p)).shown, true);
  await p.advance(1);
  assert.deepEqual(await toast(p), { text: 'Pibbo已经回到主屏右下角', shown: false }, 'hidden 0.6 s after it showed');
  await p.advance(2000);
  await click(p, '#check-update');
  assert.deepEqual(await toast(p), { text: '检查中…', shown: true });
  await p.release('check_update_now', { value: '已经是最新版啦' });
  assert.equal((await toast(p)).text, '已经是最新版啦');
  await p.close();
});

test('failures by toast in their own words', async (t) => {
  const update = (error, want) => [`update error ${JSON.stringify(error)}`,
    { check_update_now: { error } }, '#check-update', want];
  const cases = [
    update('network: 连接超时，请检查网络', '更新失败：连接超时，请检查网络'),
    update('network:', '更新失败，请稍后再试'),
    update(`没有冒号${'长'.repeat(50)}`, `更新失败：没有冒号${'长'.repeat(38)}`),
    ['bring back', { bring_pet_back: { error: '找不到宠物窗口' } }, '#bring-pet-back', '暂时没找到Pibbo'],
    ['connect fails', { connect_agents_cmd: { error: 'x' } }, '#connect-agents', '接入失败'],
    ['connect, 22 units whole', { connect_agents_cmd: { value: '好'.repeat(22) } }, '#connect-agents', '好'.repeat(22)],
    ['connect, 23 units cut', { connect_agents_cmd: { value: '好'.repeat(23) } }, '#connect-agents', `${'好'.repeat(22)}…`],
  ];
  for (const [name, table, button, want] of cases) {
    await t.test(name, async () => {
      const p = await open(table);
      await settingsTab(p);
      await click(p, button);
      assert.equal((await toast(p)).text, want);
      await p.close();
    });
  }
});

test('agents: marks, pills, approval flips, and a failed flip keeps the list', async () => {
  const p = await open({
    list_agents: [{ value: [['claude-code', true, false], ['codex', false, true], ['hermes', false, false],
      'not a row', ['short', true]] }, { value: [['claude-code', false, false]] }],
    set_agent_approval: [{ error: 'nope' }, { value: null }],
    connect_agents_cmd: { value: '接好啦：Codex！他们干活时我帮你盯着～' },
  });
  await settingsTab(p);
  const rows = () => p.page.$$eval('#agents .agent-row', (rs) => rs.map((r) => r.textContent));
  assert.deepEqual(await rows(), ['✅claude-code撤销', '⛔codex允许', '⏳hermes允许']);
  await click(p, '#agents .agent-row:nth-child(2) .st');
  assert.deepEqual((await callsOf(p, 'set_agent_approval')).map((c) => c.args), [{ name: 'codex', approved: true }]);
  assert.equal((await callsOf(p, 'list_agents')).length, 1, 'a failed flip renders nothing');
  assert.equal((await toast(p)).shown, false, 'and shows nothing');
  await click(p, '#agents .agent-row:nth-child(1) .st');
  assert.deepEqual((await callsOf(p, 'set_agent_approval')).at(-1).args, { name: 'claude-code', approved: false });
  assert.deepEqual(await rows(), ['⏳claude-code允许']);
  // An agent knocking and a change of the brain options re-read the lists.
  await p.emit('agent-request', 'hermes');
  await p.emit('brain-options-changed', null);
  assert.equal((await callsOf(p, 'list_agents')).length, 4);
  assert.equal((await callsOf(p, 'list_brain_options')).length, 2);
  await p.close();
});

test('markup in native texts is shown literally', async () => {
  const evil = '<img src=x onerror="window.__hit=1"><b>粗</b>';
  const p = await open({
    list_brain_options: { value: [{ id: 'brain-agent:x', label: evil, checked: false }, null, 7] },
    list_agents: { value: [[evil, false, false]] },
    get_milestones: { value: [{ ts: 1700000000, text: evil }] },
    get_state: { value: { name: evil, stage: evil } },
    get_identity_profile: { value: { pet_name: evil, resident_id: evil, owner_call: evil } },
    get_growth_detail: { value: { achievements: [{ label: evil, earned: true }], agents: [{ name: evil, tasks: 1 }] } },
    check_update_now: { error: `e: ${evil}` },
  });
  await settingsTab(p);
  await click(p, '#check-update');
  for (const sel of ['#brains .opt .label', '#agents .name', '#g-story .text', '#g-name', '#g-stage',
    '#id-pet-name', '#id-number', '#g-achi .chip']) {
    assert.equal(await text(p, sel), evil, sel);
  }
  assert.equal(await text(p, '#owner-summary'), `Pibbo会叫你“${evil}”`);
  assert.equal((await toast(p)).text, `更新失败：${evil.slice(0, 42)}`);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('img').length), 3, 'only the page\'s own pictures');
  assert.equal(await p.page.evaluate(() => window.__hit), undefined);
  assert.deepEqual(p.errors(), []);
  await p.close();
});

test('a press on the header starts the window drag; the close button closes the window', async () => {
  const p = await open({}, { init: [shellDragScript()] });
  const drags = async () => (await callsOf(p, 'plugin:window|start_dragging')).length;
  const box = await p.page.locator('header').boundingBox();
  await p.page.mouse.move(box.x + 200, box.y + 30);
  await p.page.mouse.down();
  await p.page.mouse.up();
  await p.advance(0);
  assert.equal(await drags(), 1, 'the header');
  await p.page.click('header .title strong');
  await p.page.click('header .logo');
  await p.advance(0);
  assert.equal(await drags(), 3, 'its title and logo');
  await p.page.click('header .title small');
  await p.page.click('.tab[data-tab="growth"]');
  await p.advance(0);
  assert.equal(await drags(), 3, 'the subtitle and the tabs do not drag');
  await click(p, '#close');
  assert.equal(await drags(), 3);
  assert.deepEqual((await p.commands()).filter((c) => c === 'plugin:window|close'), ['plugin:window|close']);
  await click(p, '#quit');
  assert.equal((await p.commands()).at(-1), 'quit_app');
  await p.close();
});
