import { test } from 'node:test';
import assert from 'node:assert/strict';
import { displaySettings, applyUiConfig, CLAMP_AFTER_MS } from '../../../../../web/js/pet/body/ui_config.js';

test('display settings are limited, and a missing or zero value counts as 1', () => {
  const cases = [
    [{ scale: 2.5, opacity: 0.1, always_on_top: true }, [1.8, 0.3, true, 648, 450]],
    [{ scale: 0.5, opacity: 2, always_on_top: false }, [0.6, 1, false, 216, 150]],
    [{ scale: 0, opacity: 0 }, [1, 1, false, 360, 250]],
    [{ scale: 1.25, opacity: 0.8, always_on_top: 'yes' }, [1.25, 0.8, false, 450, 312.5]],
    [{ scale: 'big', opacity: null }, [1, 1, false, 360, 250]],
    [{ scale: Number.NaN, opacity: Infinity }, [1, 1, false, 360, 250]],
    [null, [1, 1, false, 360, 250]],
  ];
  for (const [config, [scale, opacity, top, w, h]] of cases) {
    assert.deepEqual(displaySettings(config),
      { scale, opacity, alwaysOnTop: top, width: w, height: h }, JSON.stringify(config));
  }
});

function uiPage({ failSize = false, failTop = false } = {}) {
  const ops = [];
  return {
    ops,
    root: { style: { transform: 'x', transformOrigin: 'x', width: 'x', height: 'x' } },
    container: { style: {} },
    window: {
      async setSize(s) {
        ops.push(['size', s.width, s.height]);
        if (failSize) throw new Error('no window');
      },
      async setAlwaysOnTop(on) {
        ops.push(['top', on]);
        if (failTop) throw new Error('no window');
      },
    },
    clampToScreen: async () => { ops.push(['clamp']); },
  };
}

test('a scale other than 1 fixes the root at 360 × 250 and scales it from the top left', async () => {
  const page = uiPage();
  await applyUiConfig(page, { scale: 2.5, opacity: 0.1, always_on_top: true });
  assert.deepEqual(page.root.style,
    { width: '360px', height: '250px', transformOrigin: '0 0', transform: 'scale(1.8)' });
  assert.equal(page.container.style.opacity, '0.3');
  assert.deepEqual(page.ops, [['size', 648, 450], ['top', true]]);
});

test('scale 1 leaves the root untouched by any transform or size', async () => {
  const page = uiPage();
  await applyUiConfig(page, { scale: 1, opacity: 1, always_on_top: false });
  assert.deepEqual(page.root.style, { transform: '', transformOrigin: '', width: '', height: '' });
  assert.deepEqual(page.ops, [['size', 360, 250], ['top', false]]);
});

test('window failures are ignored and the clamp still runs 60 ms later', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const page = uiPage({ failSize: true, failTop: true });
  await applyUiConfig(page, { scale: 0.5, opacity: 0.5, always_on_top: true });
  assert.equal(page.container.style.opacity, '0.5');
  t.mock.timers.tick(CLAMP_AFTER_MS - 1);
  assert.deepEqual(page.ops.at(-1), ['top', true]);
  t.mock.timers.tick(1);
  assert.deepEqual(page.ops, [['size', 216, 150], ['top', true], ['clamp']]);
});
