import { test } from 'node:test';
import assert from 'node:assert/strict';
import { interjectionFor, Interjections } from '../../../../../web/js/pet/chat/interjections.js';
import {
  greetingFor, startGreeting, FIRST_MEETING, GREETING_MS, NAMING_DELAY_MS,
} from '../../../../../web/js/pet/chat/greeting.js';
import { fakePage, fakeRendererClass } from '../../../fake_page.js';

test('the interjection sums the first UTF-16 unit of each character', () => {
  const sound = (units) => Interjections[units.reduce((a, b) => a + b, 0) % 6];
  const cases = [
    ['Pibbo', sound([80, 105, 98, 98, 111])],
    ['', interjectionFor('Pibbo')],
    [null, interjectionFor('Pibbo')],
    ['小栗', sound([0x5c0f, 0x6817])],
    // Beyond the basic plane only the high surrogate counts, once per character.
    ['🐿️', sound([0xd83d, 0xfe0f])],
  ];
  for (const [name, want] of cases) assert.equal(interjectionFor(name), want, String(name));
});

test('the greeting is the first line that applies', () => {
  const sound = interjectionFor('团子');
  const cases = [
    [{ dozing: true, bond: 200, streak: 9, name: '团子' }, '唔…你回来啦…'],
    [{ dozing: false, bond: 120, streak: 9, name: '团子' }, `${sound}，你可算来啦！我等你半天咯～`],
    [{ dozing: false, bond: 119.5, streak: 3 }, '又见面啦～老规矩，今天也一起呀！'],
    [{ dozing: false, bond: 10, streak: 2 }, '嗨～我在这儿！'],
    [{}, '嗨～我在这儿！'],
  ];
  for (const [view, want] of cases) assert.equal(greetingFor(view), want, JSON.stringify(view));
});

function greetingPage(answer) {
  const page = fakePage({ get_state: answer });
  page.state.currentRenderer = new (fakeRendererClass('jelly', page.journal))();
  page.applied = [];
  page.applyPetView = (v) => page.applied.push(v);
  page.namingOpened = 0;
  page.openNamingDialog = () => { page.namingOpened += 1; };
  return page;
}

test('a named pet smiles, holds the smile and is greeted', async () => {
  const view = { named: true, name: 'Pibbo', dozing: false, bond: 1, streak: 5 };
  const page = greetingPage(view);
  await startGreeting(page);
  assert.deepEqual(page.state.currentRenderer.emotions, [['happy', 0.8]]);
  assert.deepEqual(page.holds, [2000]);
  assert.deepEqual(page.applied, [view]);
  assert.deepEqual(page.shown, [['又见面啦～老规矩，今天也一起呀！', GREETING_MS]]);
});

test('an unnamed pet says hello first and opens the naming dialog 1.4 s later', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const page = greetingPage({ named: false, name: 'Pibbo', dozing: true });
  await startGreeting(page);
  assert.deepEqual(page.shown, [[FIRST_MEETING, 2600]]);
  t.mock.timers.tick(NAMING_DELAY_MS - 1);
  assert.equal(page.namingOpened, 0);
  t.mock.timers.tick(1);
  assert.equal(page.namingOpened, 1);
});

test('a failed get_state skips the greeting and the dialog', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const page = greetingPage(new Error('宠物状态不可用'));
  await startGreeting(page);
  t.mock.timers.tick(5000);
  assert.deepEqual(page.shown, []);
  assert.equal(page.namingOpened, 0);
  assert.deepEqual(page.state.currentRenderer.emotions, []);
  assert.match(page.logs[0][1], /^get_state failed .*宠物状态不可用/);
});
