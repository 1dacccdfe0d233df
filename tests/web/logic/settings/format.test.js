import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  percentText, ageText, plainStage, formatTokenCount, storyDate, errorTail, ellipsize, tokenWarnValue,
} from '../../../../web/js/settings/format.js';
import { roadmap, nextStopText, memoryText } from '../../../../web/js/settings/growth_tab.js';
import { readUiConfig } from '../../../../web/js/settings/settings_tab.js';

const table = (fn, cases) => {
  for (const [input, want] of cases) assert.equal(fn(input), want, JSON.stringify(input));
};

test('percentages round a half up', () => {
  table(percentText, [[1, '100%'], [0.25, '25%'], [0.005, '1%'], [0.6499, '65%'], [1.8, '180%'],
    ['0.3', '30%'], [Number.NaN, '0%'], [undefined, '0%']]);
});

test('age texts by days, months and years', () => {
  table(ageText, [[0, '今天认识你～'], [-3, '今天认识你～'], [1, '和你在一起第 1 天'], [29, '和你在一起第 29 天'],
    [30, '和你在一起 1 个月零 0 天'], [364, '和你在一起 12 个月零 4 天'], [365, '和你在一起 1 年多啦'],
    [800, '和你在一起 2 年多啦'], [null, '今天认识你～'], ['abc', '今天认识你～']]);
});

test('a stage label loses its leading emoji', () => {
  table(plainStage, [['🥜 萌新', '萌新'], ['', '萌新'], [undefined, '萌新'], ['⭐ Lv5 熟络', 'Lv5 熟络'],
    ['黏人', '黏人'], ['🎉🎉', '']]);
});

test('token counts in k and M, the nearest tenth with a tie going up', () => {
  table(formatTokenCount, [[0, '0'], [999, '999'], [1000, '1.0k'], [1049, '1.0k'], [1050, '1.1k'],
    [1200, '1.2k'], [999_949, '999.9k'], [999_950, '1000.0k'], [999_999, '1000.0k'], [1_000_000, '1.0M'],
    [1_050_000, '1.1M'], [3_400_000, '3.4M'], [Number.MAX_SAFE_INTEGER, '9007199254.7M'],
    [-5, '0'], ['x', '0'], [12.7, '12']]);
});

test('story dates are local calendar dates', () => {
  const zone = process.env.TZ;
  try {
    process.env.TZ = 'Asia/Shanghai';
    // 2025-03-06 16:30 UTC is already the 7th in Shanghai.
    table(storyDate, [[1741278600, '2025.03.07'], [0, '1970.01.01'], ['x', ''], [1e20, '']]);
    process.env.TZ = 'America/New_York';
    table(storyDate, [[1741278600, '2025.03.06'], [0, '1969.12.31']]);
  } finally {
    if (zone === undefined) delete process.env.TZ; else process.env.TZ = zone;
  }
});

test('native errors lose what stands before their first ASCII colon', () => {
  const cases = [
    [['network: 连接超时', 42], '连接超时'],
    [['network:', 42], ''],
    [['没有新版本', 42], '没有新版本'],
    [['a: b: c', 42], 'b: c'],
    [['生日：格式不正确', 36], '生日：格式不正确'],  // a full-width colon is text
    [['x:\t\n 长'.padEnd(60, '长'), 5], '长长长长长'],
    [[null, 42], ''],
  ];
  for (const [[text, max], want] of cases) assert.equal(errorTail(text, max), want, String(text));
});

test('cuts never split a surrogate pair', () => {
  // 21 ideographs then an emoji of two units: 22 units would end inside the emoji.
  const text = `${'好'.repeat(21)}😀尾`;
  assert.equal(ellipsize(text, 22), `${'好'.repeat(21)}…`);
  assert.equal(ellipsize('好'.repeat(22), 22), '好'.repeat(22));
  assert.equal(ellipsize('好'.repeat(23), 22), `${'好'.repeat(22)}…`);
  assert.equal(errorTail(`e: ${'a'.repeat(41)}😀`, 42), 'a'.repeat(41));
});

test('the token field sends a whole number the command takes', () => {
  table(tokenWarnValue, [['123456.9', 123456], ['-5', 0], ['-0.5', 0], ['abc', 0], ['', 0], ['0', 0],
    ['1e400', Number.MAX_SAFE_INTEGER], ['Infinity', Number.MAX_SAFE_INTEGER], ['-Infinity', 0],
    ['9007199254740993', Number.MAX_SAFE_INTEGER], ['9007199254740991', Number.MAX_SAFE_INTEGER],
    [' 700000 ', 700000]]);
});

test('the roadmap from tricks, stages and the memory level', () => {
  const { rows, next } = roadmap(6, 6);
  assert.deepEqual(rows.map((r) => [r.lv, r.labels.join(' · ')]), [
    [1, '🎓 挥手 · 🎓 转圈 · 🎓 散步'], [2, '🎓 庆祝'], [3, '🎓 东张西望'], [4, '🎓 挠痒'],
    [5, '🎓 发呆思考'], [6, '🎓 鼓腮 · ⭐ 熟络阶段 · 🧠 记忆回忆'], [8, '🎓 躲猫猫'], [10, '🎓 打哈欠'],
    [16, '⭐ 黏人阶段'], [31, '⭐ 挚友阶段'], [51, '⭐ 老友阶段'],
  ]);
  assert.deepEqual(rows.map((r) => r.state), ['done', 'done', 'done', 'done', 'done', 'done', 'next',
    'locked', 'locked', 'locked', 'locked']);
  assert.equal(nextStopText(6, next), '下一站：Lv8（🎓 躲猫猫），还差 2 级');
  assert.equal(nextStopText(1, roadmap(1, 6).next), '下一站：Lv2（🎓 庆祝），还差 1 级');
  const full = roadmap(51, 6);
  assert.ok(full.rows.every((r) => r.state === 'done'));
  assert.equal(nextStopText(51, full.next), '🎊 全部解锁啦，你把我养满啦～');
  // The memory level moved onto a level of its own.
  assert.deepEqual(roadmap(1, 12).rows.find((r) => r.lv === 12).labels, ['🧠 记忆回忆']);
});

test('the memory line keeps its fixed stage words', () => {
  const cases = [
    [{ count: 3, unlocked: true, unlock_level: 6 }, 'Pibbo记住了 3 件事，偶尔会主动跟你回忆起来～'],
    [{ count: 0, unlocked: true, unlock_level: 6 }, '记忆已解锁～等你多跟我聊聊、或让 agent 记点事，我就会记住啦。'],
    [{ count: 2, unlocked: false, unlock_level: 9 }, '已经记住了 2 件事；长到 Lv.9（黏人阶段）我就会主动跟你回忆咯。'],
    [{ unlocked: 'yes' }, '已经记住了 0 件事；长到 Lv.（黏人阶段）我就会主动跟你回忆咯。'],
  ];
  for (const [info, want] of cases) assert.equal(memoryText(info), want);
});

test('a display-settings answer of the wrong shape keeps the defaults', () => {
  const d = { scale: 1, opacity: 1, always_on_top: true, token_warn: 500000 };
  const cases = [
    [{ scale: 1.4, opacity: 0.5, always_on_top: false, token_warn: 0 }, { scale: 1.4, opacity: 0.5, always_on_top: false, token_warn: 0 }],
    [{ scale: '1.4', opacity: null, token_warn: 'many' }, d],
    [null, d], [[1, 2], d], ['text', d],
    [{ always_on_top: 0 }, { ...d, always_on_top: false }],
  ];
  for (const [answer, want] of cases) assert.deepEqual(readUiConfig(answer), want, JSON.stringify(answer));
});
