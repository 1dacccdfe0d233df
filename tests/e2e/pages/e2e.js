// The end-to-end tests' page: it runs the steps the test sends as "e2e-step" events through the
// real doorway and reports every answer and event on the console, which the program under test
// writes to standard output as lines holding "E2E {json}".
import { invoke, listen, currentWindow } from '/js/shared/native.js';

const label = location.pathname.startsWith('/settings') ? 'settings' : 'pet';
const report = (fields) => console.log('E2E ' + JSON.stringify({ window: label, ...fields }));

listen('e2e-step', async (step) => {
  if (step?.window !== label) return;
  try {
    report({ id: step.id, ok: true, value: await invoke(step.cmd, step.args ?? {}) });
  } catch (e) {
    report({ id: step.id, ok: false, error: String(e?.message ?? e) });
  }
});

// The page's script stops answering for good, as a web process stuck in a deadlock does.
listen('e2e-hang', (target) => {
  if (target?.window !== label) return;
  report({ hanging: true });
  for (;;) { /* never returns */ }
});

// The page tries to leave for another address; the program keeps it where it is.
listen('e2e-navigate', (target) => {
  if (target?.window !== label) return;
  if (target.how === 'open') window.open(target.url);
  else if (target.how === 'frame') {
    const frame = document.createElement('iframe');
    frame.src = target.url;
    document.body.append(frame);
  } else location.href = target.url;
  report({ navigated: target.how });
});

for (const name of ['ui-config', 'bring-pet-back', 'skin-changed', 'open-chat', 'pbp-command']) {
  listen(name, (payload) => report({ event: name, payload }));
}
currentWindow().onMoved((p) => report({ event: 'window:moved', payload: { x: p.x, y: p.y } }));

// The settings page holds back every animation frame asked for before the test sends
// "e2e-paint", so the program's report that the page has painted waits for the test.
const frame = window.requestAnimationFrame.bind(window);
if (label === 'settings') {
  const held = [];
  window.requestAnimationFrame = (fn) => held.push(fn);
  listen('e2e-paint', () => {
    window.requestAnimationFrame = frame;
    for (const fn of held.splice(0)) frame(fn);
  });
}

document.addEventListener('mousedown', (e) => report({ pressed: e.button }));

// Two frames: the page has been painted once it reports ready.
frame(() => frame(() => report({ ready: true })));
