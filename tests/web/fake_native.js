// The fake native side for page tests: stands in for the WebKit message handler before any page
// script runs. It records every message in order, answers from a table, and leaves events to the
// test, which emits them through the page's own entry point (window.__ombrel_event).
//
// Table: command name → answer, or a list of answers for successive calls (the last repeats).
//   {value: JSON}   answers the value            {error: "text"}  fails with the text
//   {hold: true}    answers only when the test calls window.__fake.release(cmd, answer)
//   {byArg: KEY, answers: {VALUE: answer}}  the answer for the call whose args[KEY] is VALUE
//                   (null for any other)
// A command missing from the table answers null, or the virtual desktop's answer when the table
// has one under "desktop" (virtual_desktop.js); `window.__fake.desktop` is that desktop.
// "randoms": the draws of the pet's behaviours (the modules named in BEHAVIOUR below) answer
// these first; every other draw (three.js ids, say), and the behaviours' once the list is spent,
// come from a seeded sequence ("seed").

/**
 * Runs inside the page (serialised by the harness); must not close over anything.
 * @param {object} table @param {Function} [virtualDesktop] the desktop's maker, when table.desktop
 */
export function installFakeNative(table, virtualDesktop) {
  const calls = [];
  const held = [];
  const served = new Map();
  const reply = (a) => (a && 'error' in a
    ? { ok: false, error: String(a.error) }
    : { ok: true, value: a && 'value' in a ? a.value : null });
  const nextAnswer = (cmd, args) => {
    let entry = table[cmd];
    if (entry && entry.byArg) entry = entry.answers[String(args?.[entry.byArg])];
    if (!Array.isArray(entry)) return entry;
    const i = served.get(cmd) ?? 0;
    served.set(cmd, i + 1);
    return entry[Math.min(i, entry.length - 1)];
  };
  const desktop = table.desktop && virtualDesktop
    ? virtualDesktop(table.desktop, (x, y) => setTimeout(() => window.__ombrel_event?.('window:moved', { x, y }), 0))
    : null;
  if (table.randoms || table.seed !== undefined) {
    const scripted = [...(table.randoms ?? [])];
    let seed = (table.seed ?? 1) >>> 0;
    const BEHAVIOUR = /\/js\/pet\/(movement\/(idle_picker|walking|hiding|perching|edge_peek)|chat\/chatter)\.js/;
    Math.random = () => {
      if (scripted.length > 0 && BEHAVIOUR.test(new Error().stack)) return scripted.shift();
      // mulberry32
      seed = (seed + 0x6d2b79f5) >>> 0;
      let t = seed;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }
  window.__fake = {
    calls,
    desktop,
    roamer: table.roamer ?? {},
    release(cmd, answer) {
      const i = held.findIndex((h) => h.cmd === cmd);
      if (i < 0) throw new Error(`nothing held for ${cmd}`);
      const [h] = held.splice(i, 1);
      h.resolve(reply(answer));
    },
  };
  window.webkit = {
    messageHandlers: {
      ombrel: {
        postMessage(message) {
          const call = JSON.parse(JSON.stringify(message));
          calls.push(call);
          let answer = nextAnswer(call.cmd, call.args);
          if (answer === undefined && desktop) answer = desktop.answer(call.cmd, call.args);
          if (answer && answer.hold) {
            return new Promise((resolve) => held.push({ cmd: call.cmd, resolve }));
          }
          return Promise.resolve(reply(answer));
        },
      },
    },
  };
  // Which renderer canvases were mounted into #pet, in order.
  window.__mounts = [];
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) {
        if (n.nodeName === 'CANVAS' && n.parentElement?.id === 'pet') window.__mounts.push(n.className);
      }
    }
  }).observe(document, { childList: true, subtree: true });
}
