// The bubble's queue on a clock of its own: which line is on screen from when to when, for lines
// asked for in quick succession by agents, by the pet itself and by the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BubbleQueue, From, READ_MS, PER_SOURCE, PET_WAITING } from '../../../../../web/js/pet/chat/bubble_queue.js';

const { agent, pet, user } = From;
const line = (at, text, ms, from) => ({ at, text, ms, from });

/**
 * Plays the lines (each asked for at its `at`), waking at every change the queue names as a
 * caller's timer would; answers what was on screen: [text, from ms, to ms] in order.
 */
function screen(lines, until = 120000) {
  const q = new BubbleQueue();
  const shown = [];
  let on = null;
  const look = (now) => {
    const cur = q.advance(now);
    if (cur === on) return;
    if (on) shown.at(-1)[2] = now;
    on = cur;
    if (cur) shown.push([cur.text, now, null]);
  };
  const todo = [...lines];
  for (let now = 0; now <= until;) {
    while (todo.length > 0 && todo[0].at <= now) {
      const { at, ...l } = todo.shift();
      q.say(l, at);
      look(at);
    }
    look(now);
    const next = Math.min(todo[0]?.at ?? Infinity, q.nextChange());
    if (!Number.isFinite(next)) break;
    now = Math.max(now, next);
  }
  return shown;
}

/** Every line asked for is on screen for at least the shorter of its time and READ_MS. */
function assertEachRead(lines, shown) {
  for (const l of lines) {
    const seen = shown.find(([text]) => text === l.text);
    assert.ok(seen, `${l.text} never shown: ${JSON.stringify(shown)}`);
    assert.ok(seen[2] - seen[1] >= Math.min(l.ms, READ_MS), `${l.text} shown ${seen[2] - seen[1]} ms`);
  }
}

test('a line alone shows its whole time; done, then a notify 20 ms later, are both seen', () => {
  assert.deepEqual(screen([line(0, '🔔 构建', 6500, agent)]), [['🔔 构建', 0, 6500]]);
  const lines = [line(0, '🎉 构建 完成！', 6000, agent), line(20, '✅ 构建完成：所有测试通过', 6500, agent)];
  const shown = screen(lines);
  assert.deepEqual(shown, [['🎉 构建 完成！', 0, READ_MS], ['✅ 构建完成：所有测试通过', READ_MS, READ_MS + 6500]]);
});

test('the endpoint\'s recommended sequence, 20 ms apart: every line is read, in order', () => {
  const burst = (at) => [
    line(at, '🎉 跑测试 完成！', 6000, agent),
    line(at + 10, '这次任务用了 12k token', 4000, pet),
    line(at + 20, '✅ 构建完成：所有测试通过', 6500, agent),
    line(at + 40, '今日任务完成：记住一件事！', 3600, pet),
    line(at + 60, '今天已经用了 60 万 token 啦，歇一歇？', 5600, pet),
  ];
  // The start-up's own lines (a check-in, achievements 4.6 s apart) and a user poking meanwhile.
  const startUp = [
    line(300, '今天也见到你啦～', 4200, pet),
    ...[0, 1, 2, 3, 4].map((k) => line(800 + 4600 * k, `🏆 达成成就 ${k}`, 4200, pet)),
    line(5000, '⏳ 构建', 12000, agent),
    line(15000, '⏳ 构建 50%', 12000, agent),
  ];
  const pokes = [16000, 17500, 19000, 20500].map((at) => line(at, '呜…别一直戳啦！', 2200, user));
  const cases = [
    // name, lines asked for
    ['alone', burst(0)],
    ['while the start-up\'s lines still wait and the user pokes', [...startUp, ...pokes, ...burst(19500)]],
  ];
  for (const [name, asked] of cases) {
    const lines = asked.sort((a, b) => a.at - b.at);
    const shown = screen(lines);
    // A poke's line gives way to the next poke's at once.
    assertEachRead(lines.filter((l) => l.from !== user), shown);
    // Nobody's line overtakes another's but the user's.
    const order = (list) => list.filter((t) => !t.startsWith('呜'));
    assert.deepEqual(order(shown.map(([text]) => text)), order(lines.map((l) => l.text)), name);
    // The last one runs its whole time.
    assert.equal(shown.at(-1)[2] - shown.at(-1)[1], 5600, name);
  }
});

test('a flood keeps the newest few lines of its sender, and no one else\'s line is dropped', () => {
  const lines = Array.from({ length: 60 }, (_, i) => line(20 * i, `第 ${i} 条`, 6500, agent));
  lines.splice(30, 0, line(595, '我自己的话', 3000, pet));
  const shown = screen(lines);
  const texts = shown.map(([text]) => text);
  // The one shown first, then whichever waited when their turns came; the newest few always.
  assert.equal(texts[0], '第 0 条');
  assert.ok(texts.includes('我自己的话'));
  assert.deepEqual(texts.slice(-PER_SOURCE), ['第 57 条', '第 58 条', '第 59 条']);
  // The backlog ends within a few reading times of the last line asked for.
  const lastAsked = 20 * 59;
  const lastStart = shown.at(-1)[1];
  assert.ok(lastStart - lastAsked <= (PER_SOURCE + 1) * READ_MS, `the last line waited ${lastStart - lastAsked} ms`);
  for (const [text, from, to] of shown.slice(0, -1)) assert.ok(to - from >= READ_MS, `${text}: ${to - from} ms`);
  // The pet's remark on each of a flood's finished tasks: that backlog ends soon too.
  const remarks = Array.from({ length: 60 }, (_, i) => [
    line(20 * i, `第 ${i} 件 完成！`, 6000, agent), line(20 * i + 5, `这活花了 ${i}k token～`, 4400, pet)]).flat();
  const after = screen(remarks);
  const waited = after.at(-1)[1] - remarks.at(-1).at;
  assert.ok(waited <= (PER_SOURCE + PET_WAITING + 1) * READ_MS, `the last remark waited ${waited} ms`);
});

test('a chat reply goes before the waiting lines, after at most the reading time of the line on screen', () => {
  const cases = [
    // name, lines before the reply, the reply's time, when it shows at the latest
    ['behind two waiting agent lines', [line(0, 'A', 6000, agent), line(10, 'B', 6000, agent), line(20, 'C', 6000, agent)], 100, READ_MS],
    ['over a line long on screen', [line(0, 'A', 6000, agent)], 3000, 3000],
    ['over a short line', [line(0, 'A', 500, pet), line(10, 'B', 6000, pet)], 200, 500],
  ];
  for (const [name, before, at, latest] of cases) {
    const reply = line(at, '从前有座山', 5900, user);
    const shown = screen([...before, reply]);
    const i = shown.findIndex(([text]) => text === reply.text);
    assert.ok(i >= 0, name);
    assert.ok(shown[i][1] <= latest, `${name}: the reply showed at ${shown[i][1]}`);
    assert.equal(shown[i][2] - shown[i][1], shown.length - 1 > i ? READ_MS : 5900, name);
    // Everything that was asked for still shows.
    assertEachRead(before, shown);
  }
});

test('a streamed reply grows in place and its final text replaces it at once; the pet\'s lines wait their turn', () => {
  const q = new BubbleQueue();
  q.say({ text: '……', ms: Infinity, from: user }, 0);
  q.say({ text: '从前', ms: Infinity, from: user }, 100);
  assert.equal(q.advance(100).text, '从前');
  q.say({ text: '换脑子啦：qwen', ms: 3000, from: pet }, 150);
  q.say({ text: '从前有座山', ms: Infinity, from: user }, 200);
  assert.equal(q.advance(200).text, '从前有座山');
  // Nothing waits behind a growing reply for longer than a reading time after its last growth.
  assert.equal(q.advance(200 + READ_MS).text, '换脑子啦：qwen');
  q.say({ text: '从前有座山，山里有座庙。', ms: 4000, from: user }, 2000);
  assert.equal(q.advance(2000).text, '换脑子啦：qwen');
  assert.equal(q.advance(200 + 2 * READ_MS).text, '从前有座山，山里有座庙。');
  assert.equal(q.advance(200 + 2 * READ_MS + 3999).text, '从前有座山，山里有座庙。');
  assert.equal(q.advance(200 + 2 * READ_MS + 4000), null);
  assert.equal(q.nextChange(), Infinity);
});
