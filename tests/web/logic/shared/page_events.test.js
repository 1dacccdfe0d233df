import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PageEvent, PageEvents } from '../../../../web/js/shared/page_events.js';

// The native catalogue's rows, read from its header: [name, payload] in table order.
function nativeCatalogue() {
  const text = readFileSync(new URL('../../../../src/base/page_events.h', import.meta.url), 'utf8');
  const names = new Map();
  for (const [, constant, name] of text.matchAll(/constexpr const char\* (k\w+Event) = "([^"]*)";/g)) {
    names.set(constant, name);
  }
  const table = text.slice(text.indexOf('kPageEvents[]'));
  return [...table.matchAll(/\{(k\w+Event), "([^"]*)"\}/g)].map(([, constant, payload]) => {
    assert.ok(names.has(constant), `${constant} is not defined`);
    return [names.get(constant), payload];
  });
}

test('the pages know the native catalogue row for row', () => {
  const native = nativeCatalogue();
  assert.ok(native.length > 0);
  assert.deepEqual(PageEvents.map((e) => [e.name, e.payload]), native);
});

test('every event name is listed once and named once', () => {
  const names = PageEvents.map((e) => e.name);
  assert.equal(new Set(names).size, names.length);
  assert.deepEqual([...Object.values(PageEvent)].sort(), [...names].sort());
});
