// A pet page for tests of the page's logic under node: the native side answers from a table
// (an answer, an Error to fail with, or a function of the call), and every effect is recorded.

/** A renderer class for a fake kit: records what the page does with each instance. */
export function fakeRendererClass(kind, journal, { failMount = false, failCreate = false } = {}) {
  return class {
    constructor(...args) {
      if (failCreate) throw new Error(`${kind} cannot be created`);
      this.kind = kind;
      this.args = args;
      this.emotions = [];
      journal.push(`new ${kind}`);
    }

    mount() {
      if (failMount) throw new Error(`${kind} cannot mount`);
      journal.push(`mount ${kind}`);
    }

    setEmotion(e, i) { this.emotions.push([e, i]); }

    reflex() {}

    destroy() { journal.push(`destroy ${this.kind}`); }
  };
}

export function fakePage(answers, { kit: kitOverrides = {}, failing = {} } = {}) {
  const journal = [];
  const calls = [];
  const logs = [];
  const shown = [];
  const holds = [];
  const make = (kind) => fakeRendererClass(kind, journal, failing[kind] ?? {});
  const kit = {
    model: make('model'),
    jelly: make('jelly'),
    penguin: make('penguin'),
    video: make('video'),
    rive: make('rive'),
    async probeRiveSkin(_page, id, bytes) { journal.push(`probe ${id} ${bytes.length}`); },
    ...kitOverrides,
  };
  for (const [k, v] of Object.entries(kit)) if (v === undefined) delete kit[k];
  const state = {
    currentRenderer: null,
    clipNames: [],
    modelBytes: null,
    bubble: { show: (text, ms) => shown.push([text, ms]) },
  };
  const page = {
    state,
    kit,
    journal,
    calls,
    logs,
    shown,
    holds,
    container: {},
    async invoke(cmd, args = {}) {
      calls.push(cmd);
      let a = answers[cmd];
      if (typeof a === 'function') a = a(args);
      if (a instanceof Error) throw a;
      return a === undefined ? null : structuredClone(a);
    },
    holdFor: (ms) => holds.push(ms),
    log: {
      log: (...a) => logs.push(['log', a.map(String).join(' ')]),
      warn: (...a) => logs.push(['warn', a.map(String).join(' ')]),
      error: (...a) => logs.push(['error', a.map(String).join(' ')]),
    },
  };
  return page;
}
