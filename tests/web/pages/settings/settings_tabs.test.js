// The story, growth and shop tabs of the settings page in Chromium against the fake native side
// under the fake clock; the shop against a small stateful pet. Also the page's picture, checked
// by its pixels: the card opaque, the rounded corners transparent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHarness } from '../../harness.js';
import { installFakePet } from '../../fake_pet.js';
import { decodePng } from '../../png.js';
import { callsOf, click, openSettings, text } from '../../settings_page.js';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const SHOT_DIR = process.env.OMBREL_SHOT_DIR ?? path.join(os.tmpdir(), 'ombrel-page-shots');
const open = (table, options) => openSettings(h, table, options);
const texts = (p, sel) => p.page.$$eval(sel, (ns) => ns.map((n) => n.textContent));
const toastText = (p) => text(p, '#toast');
/** The toast's text once it has one: the clipboard answers in its own time, not the fake clock's. */
const shownToast = async (p) => {
  await p.page.waitForFunction(() => document.querySelector('#toast')?.textContent !== '');
  return toastText(p);
};
const tab = (p, name) => click(p, `.tab[data-tab="${name}"]`);

const PROFILE = {
  resident_id: 'PB-2026-0001', pet_name: '豆豆', pet_birthday: '2026-05-01', pet_age_days: 0,
  personality: '', stage: '🥜 萌新', owner_name: '小林', owner_call: '', owner_birthday: '1990-02-03',
  owner_age: 0, privacy_note: '只在本机',
};

test('the identity card and its owner editor', async () => {
  const p = await open({
    get_identity_profile: { value: PROFILE },
    update_owner_profile: [{ error: 'invalid args: 生日不能晚于今天' }, { error: 'x:' },
      { value: { ...PROFILE, owner_call: '林林', owner_age: null, pet_age_days: 1 } }],
  });
  const card = async () => Object.fromEntries(await p.page.evaluate(() => ['id-pet-name', 'id-number',
    'id-birthday', 'id-age', 'id-personality', 'id-stage', 'owner-summary', 'owner-birthday-summary',
    'profile-privacy'].map((id) => [id, document.getElementById(id).textContent])));
  assert.deepEqual(await card(), {
    'id-pet-name': '豆豆', 'id-number': 'PB-2026-0001', 'id-birthday': '2026-05-01', 'id-age': '出生第 1 天',
    'id-personality': '温柔好奇', 'id-stage': '萌新', 'owner-summary': 'Pibbo会叫你“小林”',
    'owner-birthday-summary': '生日 1990-02-03，今年 0 岁', 'profile-privacy': '只在本机',
  });
  await click(p, '#edit-owner');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'owner-name');
  await p.page.fill('#owner-call', '阿林');
  await p.page.press('#owner-call', 'Enter');
  await p.advance(0);
  assert.deepEqual((await callsOf(p, 'update_owner_profile'))[0].args,
    { ownerName: '小林', ownerCall: '阿林', ownerBirthday: '1990-02-03' });
  assert.equal(await toastText(p), '生日不能晚于今天');
  assert.equal(await p.page.inputValue('#owner-call'), '阿林', 'the editor keeps what was typed');
  assert.ok(await p.page.isVisible('#profile-editor'));
  await click(p, '#profile-editor button[type=submit]');
  assert.equal(await toastText(p), '资料保存失败');
  await click(p, '#profile-editor button[type=submit]');
  assert.equal(await toastText(p), '资料已经放进Pibbo的记忆盒');
  assert.equal(await p.page.isVisible('#profile-editor'), false);
  assert.equal(await text(p, '#owner-summary'), 'Pibbo会叫你“林林”');
  assert.equal(await text(p, '#owner-birthday-summary'), '生日 1990-02-03', 'a null age shows the birthday alone');
  assert.equal(await text(p, '#id-age'), '2 天');
  // Cancel puts back the saved values.
  await click(p, '#edit-owner');
  await p.page.fill('#owner-name', '别的');
  await click(p, '#cancel-owner');
  assert.equal(await p.page.inputValue('#owner-name'), '小林');
  assert.equal(await p.page.isVisible('#profile-editor'), false);
  assert.equal(p.page.url().endsWith('/settings.html'), true, 'no reload');
  await p.close();
});

test('copying the resident number', async (t) => {
  await t.test('before any profile nothing happens', async () => {
    const p = await open({ get_identity_profile: { error: 'none' } });
    await click(p, '#id-number');
    assert.equal(await toastText(p), '');
    await p.close();
  });
  await t.test('copied to the clipboard', async () => {
    const p = await open({ get_identity_profile: { value: PROFILE } },
      { permissions: ['clipboard-read', 'clipboard-write'] });
    await click(p, '#id-number');
    await p.advance(0);
    assert.equal(await shownToast(p), '居民号已复制');
    assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), 'PB-2026-0001');
    await p.close();
  });
  await t.test('a refused write shows the number', async () => {
    const p = await open({ get_identity_profile: { value: PROFILE } });
    await p.page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('no')) } });
    });
    await click(p, '#id-number');
    assert.equal(await shownToast(p), 'PB-2026-0001');
    await p.close();
  });
});

test('the story lists milestones oldest first in local dates, or its empty line', async () => {
  const p = await open({
    get_milestones: [{ value: [{ ts: 1746403200, text: '第三' }, { ts: 1746316800, text: '第一' },
      { ts: 1746403200, text: '第四' }, { ts: 'x', text: 5 }, null] }, { error: 'gone' }],
  });
  const rows = await p.page.$$eval('#g-story .story-row', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent)));
  // The page runs in the browser's zone; the dates are those of that zone.
  const local = await p.page.evaluate(() => {
    const d = new Date(1746316800 * 1000);
    return `${d.getFullYear()}.${String(d.getMonth() + 1).padStart(2, '0')}.${String(d.getDate()).padStart(2, '0')}`;
  });
  assert.deepEqual(rows.slice(1), [[local, '第一'], [rows[2][0], '第三'], [rows[2][0], '第四']]);
  assert.notEqual(rows[2][0], local);
  assert.deepEqual(rows[0], ['', '5'], 'a row without a time sorts first and has no date');
  await p.emit('pet-state', {});
  await p.advance(800);
  assert.equal(await text(p, '#g-story'), '我们的故事才刚开始，之后会记下我们一起经历的点点滴滴～');
  await p.close();
});

const VIEW = {
  name: '', stage: '🌱 熟络', level: 6, exp: 30, exp_next: 0, age_days: 364, bond: 12.6, mood: 1.4,
  energy: -0.2, streak: 3, agent_tasks: 2, acorns: 40,
  daily_quest: { kind: 'pat', title: '摸摸我', description: '摸一下就好', progress: 0, target: 1, done: false, reward: '+12 成长 · +8 🌰' },
};

test('the growth view from a pet view, and from a malformed one', async () => {
  const p = await open({
    get_state: { value: VIEW },
    get_growth_detail: { value: {
      tokens_today: 999_999, tokens_total: 1_000_000, estimated_tokens_today: 1, estimated_tokens_total: 0,
      achievements: [{ label: '初次见面', earned: true }, { label: '百日', earned: false }],
      agents: [{ name: 'codex', tasks: 4, tokens: 1200, estimated_tokens: 5 }, { name: 'claude', tasks: 1, tokens: 999 }],
    } },
    get_memory_info: { value: { count: 2, unlocked: true, unlock_level: 8 } },
  });
  const values = () => p.page.evaluate(() => Object.fromEntries(['g-name', 'home-name', 'g-stage', 'home-stage',
    'g-lv', 'g-age', 'g-bond', 'g-exp-t', 'g-streak', 'home-streak', 'g-agent', 'g-acorns', 'home-copy',
    'daily-title', 'daily-state', 'daily-action', 'g-tok-today', 'g-tok-total', 'g-memory', 'g-next']
    .map((id) => [id, document.getElementById(id).textContent])));
  const widths = () => p.page.evaluate(() => ['g-mood', 'g-energy', 'g-exp'].map((id) => document.getElementById(id).style.width));
  assert.deepEqual(await values(), {
    'g-name': 'Pibbo', 'home-name': 'Pibbo', 'g-stage': '🌱 熟络', 'home-stage': '熟络', 'g-lv': 'Lv 6',
    'g-age': '和你在一起 12 个月零 4 天', 'g-bond': '❤ 13', 'g-exp-t': '30/0', 'g-streak': '3 天',
    'home-streak': '连续陪伴 3 天', 'g-agent': '2 次', 'g-acorns': '40', 'home-copy': '今天的小约定是“摸摸我”。',
    'daily-title': '摸摸我', 'daily-state': '0/1', 'daily-action': '摸摸它', 'g-tok-today': '≈1000.0k',
    'g-tok-total': '1.0M', 'g-memory': 'Pibbo记住了 2 件事，偶尔会主动跟你回忆起来～',
    'g-next': '下一站：Lv8（🎓 躲猫猫、🧠 记忆回忆），还差 2 级',
  });
  assert.deepEqual(await widths(), ['100%', '0%', '0%']);
  assert.deepEqual(await texts(p, '#g-achi .chip'), ['初次见面', '🔒 百日']);
  assert.deepEqual(await texts(p, '#g-agents .agent-row'), ['🤖 codex4 次 · ≈1.2k tok', '🤖 claude1 次 · 999 tok']);
  assert.deepEqual(await texts(p, '#g-talents .chip.locked'), ['躲猫猫·Lv8', '打哈欠·Lv10']);
  assert.deepEqual(await texts(p, '#g-roadmap .road.next .lv'), ['Lv8']);
  // A malformed view renders the defaults and throws nothing.
  for (const bad of [null, 'text', [1], { level: 'x', daily_quest: 'no', exp: null }]) {
    await p.emit('pet-state', bad);
  }
  assert.equal(await text(p, '#g-lv'), 'Lv 1');
  assert.equal(await text(p, '#g-stage'), '🥜 萌新');
  assert.equal(await text(p, '#daily-title'), '摸摸我', 'no quest leaves the last one');
  await p.emit('pet-state', { level: 51 });
  assert.equal(await text(p, '#g-next'), '🎊 全部解锁啦，你把我养满啦～');
  assert.deepEqual(p.errors(), []);
  await p.close();
});

test('the daily quest button and the quick actions', async (t) => {
  await t.test('pat quest: the answer renders, the story reloads, then the toast', async () => {
    const done = { ...VIEW, daily_quest: { ...VIEW.daily_quest, done: true, progress: 1 } };
    const p = await open({ get_state: { value: VIEW }, record_interaction: [{ error: 'x' }, { value: done }] });
    await tab(p, 'growth');
    await click(p, '#daily-action');
    assert.equal(await toastText(p), '再试一次吧');
    const stories = (await callsOf(p, 'get_milestones')).length;
    await click(p, '#daily-action');
    assert.deepEqual((await callsOf(p, 'record_interaction')).at(-1).args, { kind: 'pat' });
    assert.equal((await callsOf(p, 'get_milestones')).length, stories + 1);
    assert.equal(await toastText(p), '今天的陪伴完成啦');
    assert.equal(await text(p, '#daily-action'), '已领取');
    assert.equal(await p.page.isDisabled('#daily-action'), true);
    assert.equal(await text(p, '#daily-state'), '✓ 今日完成');
    assert.equal(await text(p, '#home-copy'), '今天已经好好见过面了，剩下时间就一起放松吧。');
    await p.close();
  });
  await t.test('chat quest closes the window 700 ms later', async () => {
    const p = await open({ get_state: { value: { ...VIEW, daily_quest: { ...VIEW.daily_quest, kind: 'chat' } } } });
    await tab(p, 'growth');
    assert.equal(await text(p, '#daily-action'), '去说句话');
    await click(p, '#daily-action');
    assert.equal(await toastText(p), '右键Pibbo，随便说一句～');
    await p.advance(699);
    assert.equal((await callsOf(p, 'plugin:window|close')).length, 0);
    await p.advance(1);
    assert.equal((await callsOf(p, 'plugin:window|close')).length, 1);
    await p.close();
  });
  await t.test('an agent quest waits for the agent', async () => {
    const p = await open({ get_state: { value: { ...VIEW, daily_quest: { ...VIEW.daily_quest, kind: 'agent' } } } });
    assert.equal(await text(p, '#daily-action'), '等 Agent 完工');
    assert.equal(await p.page.isDisabled('#daily-action'), true);
    await p.close();
  });
  await t.test('quick actions: pat, chat, quest', async () => {
    const p = await open({ record_interaction: [{ error: 'x' }, { value: { ...VIEW, name: '豆豆' } }] });
    await click(p, '#home-pat');
    assert.equal(await toastText(p), '再摸一次试试');
    await click(p, '#home-pat');
    assert.equal(await toastText(p), 'Pibbo舒服得眯起眼睛了');
    assert.equal(await text(p, '#home-name'), '豆豆');
    await click(p, '#home-chat');
    assert.equal(await toastText(p), '回到桌面，右键Pibbo就能聊天');
    await p.advance(650);
    assert.equal((await callsOf(p, 'plugin:window|close')).length, 1);
    await click(p, '#home-quest');
    assert.equal(await p.page.isVisible('#tab-growth'), true);
    assert.equal(await p.page.isVisible('#tab-story'), false);
    await p.close();
  });
});

test('renaming: the box, the trimmed name, and a failure', async () => {
  const p = await open({
    get_state: { value: { name: '豆豆' } },
    set_pet_name: [{ error: 'x' }, { value: { name: '栗子' } }],
    get_identity_profile: [{ value: PROFILE }, { value: { ...PROFILE, pet_name: '栗子' } }],
  });
  await tab(p, 'growth');
  await click(p, '#g-rename');
  assert.equal(await p.page.inputValue('#g-name-input'), '豆豆');
  await p.page.fill('#g-name-input', '  栗子 ');
  await click(p, '#g-name-ok');
  assert.equal(await toastText(p), '改名失败');
  assert.equal(await p.page.isVisible('#g-rename-box'), true);
  await p.page.press('#g-name-input', 'Enter');
  await p.advance(0);
  assert.deepEqual((await callsOf(p, 'set_pet_name')).map((c) => c.args), [{ name: '栗子' }, { name: '栗子' }]);
  assert.equal(await toastText(p), '改好名字啦');
  assert.equal(await p.page.isVisible('#g-rename-box'), false);
  assert.equal(await text(p, '#g-name'), '栗子');
  assert.equal(await text(p, '#id-pet-name'), '栗子');
  await p.close();
});

const shopOpen = (pet) => open({}, { init: [[installFakePet, pet]] });
const foodButtons = (p) => texts(p, '#shop-foods button');
const outfitButtons = (p) => texts(p, '#shop-outfits button');
const acorns = (p) => text(p, '#s-acorns');

test('the shop: feeding charges the pet, and with too few acorns nothing is bought', async () => {
  const p = await shopOpen({ acorns: 24, mood: 0.9 });
  await tab(p, 'shop');
  assert.deepEqual(await foodButtons(p), ['喂 · 5🌰', '喂 · 8🌰', '喂 · 12🌰', '喂 · 20🌰']);
  await click(p, '#shop-foods .item:nth-child(4) button');  // the cake
  assert.deepEqual((await callsOf(p, 'feed_pet'))[0].args,
    { cost: 20, moodUp: 0.4, energyUp: 0.3, bondUp: 3, label: '🍰小蛋糕' });
  assert.equal(await toastText(p), '喂了小蛋糕，它好开心～');
  assert.equal(await acorns(p), '4');
  assert.equal(await p.page.evaluate(() => window.__pet.mood), 1);
  for (let i = 1; i <= 4; i += 1) {
    await click(p, `#shop-foods .item:nth-child(${i}) button`);
    assert.equal(await toastText(p), '橡果不够啦～');
  }
  assert.equal(await acorns(p), '4');
  // The shop follows the pet 800 ms after its "pet-state".
  await p.page.evaluate(() => { window.__pet.acorns = 77; });
  await p.emit('pet-state', {});
  await p.advance(800);
  assert.equal(await acorns(p), '77');
  await p.close();
});

test('the shop: buying wears, taking off, wearing another, and one outfit worn at a time', async () => {
  const p = await shopOpen({ acorns: 90, owned: ['bow'] });
  await tab(p, 'shop');
  assert.deepEqual(await outfitButtons(p), ['穿上', '买 · 30🌰', '买 · 35🌰', '买 · 40🌰', '买 · 60🌰', '买 · 90🌰']);
  await click(p, '#shop-outfits .item:nth-child(6) button');  // the crown, with exactly 90
  assert.deepEqual((await p.commands()).filter((c) => /outfit/.test(c)).slice(-3),
    ['buy_outfit', 'equip_outfit', 'get_owned_outfits']);
  assert.equal(await toastText(p), '买了皇冠，穿上啦～');
  assert.equal(await acorns(p), '0');
  assert.deepEqual(await outfitButtons(p), ['穿上', '买 · 30🌰', '买 · 35🌰', '买 · 40🌰', '买 · 60🌰', '脱下']);
  assert.deepEqual(await p.page.$$eval('#shop-outfits button', (bs) => bs.map((b) => b.className)),
    ['owned', '', '', '', '', 'on']);
  await click(p, '#shop-outfits .item:nth-child(1) button');  // the bow replaces the crown
  assert.deepEqual((await callsOf(p, 'equip_outfit')).at(-1).args, { id: 'bow' });
  assert.deepEqual(await outfitButtons(p), ['脱下', '买 · 30🌰', '买 · 35🌰', '买 · 40🌰', '买 · 60🌰', '穿上']);
  await click(p, '#shop-outfits .item:nth-child(1) button');  // taken off
  assert.deepEqual((await callsOf(p, 'equip_outfit')).at(-1).args, { id: '' });
  assert.equal(await p.page.evaluate(() => window.__pet.equipped), '');
  assert.deepEqual((await outfitButtons(p)).filter((b) => b === '脱下'), []);
  // Too few acorns: the same words, no re-render.
  const renders = (await callsOf(p, 'get_owned_outfits')).length;
  await click(p, '#shop-outfits .item:nth-child(2) button');
  assert.equal(await toastText(p), '橡果不够啦～');
  assert.equal((await callsOf(p, 'get_owned_outfits')).length, renders);
  await p.close();
});

test('the shop when reads fail: a balance of 0, nothing owned, and a failed wear after a purchase', async () => {
  const p = await open({ get_state: { error: 'x' }, get_owned_outfits: { error: 'x' },
    buy_outfit: { value: {} }, equip_outfit: { error: 'no' } });
  await tab(p, 'shop');
  assert.equal(await acorns(p), '0');
  assert.ok((await outfitButtons(p)).every((b) => b.startsWith('买 · ')));
  await click(p, '#shop-outfits .item:nth-child(1) button');
  assert.equal(await toastText(p), '橡果不够啦～');
  assert.deepEqual((await p.commands()).slice(-2), ['buy_outfit', 'equip_outfit']);
  await p.close();
});

test('the page\'s picture: an opaque card with transparent rounded corners', async () => {
  const p = await open({ get_state: { value: VIEW } });
  await p.advance(400);
  const png = await p.page.screenshot({ omitBackground: true });
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  fs.writeFileSync(path.join(SHOT_DIR, 'settings.png'), png);
  const img = decodePng(png);
  assert.deepEqual([img.width, img.height], [480, 700]);
  // Outside the rounded corners only the card's faint shadow lies over the desktop.
  for (const [x, y] of [[0, 0], [479, 0], [0, 699], [479, 699], [3, 3], [476, 696]]) {
    assert.ok(img.pixel(x, y)[3] <= 32, `corner ${x},${y} transparent: ${img.pixel(x, y)}`);
  }
  for (const [x, y] of [[240, 2], [240, 350], [2, 350], [477, 350], [240, 697], [28, 28], [451, 671]]) {
    assert.equal(img.pixel(x, y)[3], 255, `card ${x},${y} opaque`);
  }
  // The header's ground is the card's light green-white, the active tab dark ink.
  const ground = img.pixel(300, 40);
  assert.ok(ground[0] > 230 && ground[1] > 230 && ground[2] > 220, `ground ${ground}`);
  const tabInk = img.pixel(75, 95);
  assert.ok(tabInk[0] < 70 && tabInk[1] < 70 && tabInk[2] < 70, `active tab ${tabInk}`);
  await p.close();
});
