// The fake native side for page tests: stands in for the WebKit message handler before any page
// script runs. It records every message in order, answers from a table, and leaves events to the
// test, which emits them through the page's own entry point (window.__ombrel_event).
//
// Table: command name → answer, or a list of answers for successive calls (the last repeats).
//   {value: JSON}   answers the value            {error: "text"}  fails with the text
//   {hold: true}    answers only when the test calls window.__fake.release(cmd, answer)
//   {byArg: KEY, answers: {VALUE: answer}}  the answer for the call whose args[KEY] is VALUE
//                   (null for any other)
// A command missing from the table answers null.

/** Runs inside the page (serialised by the harness); must not close over anything. */
export function installFakeNative(table) {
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
  window.__fake = {
    calls,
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
          const answer = nextAnswer(call.cmd, call.args);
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
