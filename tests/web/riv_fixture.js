// A small Rive file written from the format: the header (major version 7, an empty table of
// extra property kinds), then objects, each its type key, its properties (key, value) and a 0.
// Unsigned integers are LEB128, strings their length and UTF-8 bytes, doubles 32-bit floats and
// colours 32-bit ARGB, both little-endian. Components name their parent by its index among the
// artboard's objects (the artboard is 0).

const uint = (n) => {
  const out = [];
  do {
    let b = n & 0x7f;
    n >>>= 7;
    if (n) b |= 0x80;
    out.push(b);
  } while (n);
  return out;
};
const string = (s) => {
  const bytes = [...Buffer.from(s, 'utf8')];
  return [...uint(bytes.length), ...bytes];
};
const float = (x) => {
  const b = Buffer.alloc(4);
  b.writeFloatLE(x);
  return [...b];
};
const color = (argb) => {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(argb >>> 0);
  return [...b];
};

// Type keys and property keys of the runtime's core objects.
const T = {
  artboard: 1, shape: 3, rectangle: 7, solidColor: 18, fill: 20, backboard: 23, linearAnimation: 31,
  stateMachine: 53, number: 56, trigger: 58, boolean: 59,
};
const P = {
  name: [4, string], parentId: [5, uint], width: [7, float], height: [8, float], x: [13, float], y: [14, float],
  pathWidth: [20, float], pathHeight: [21, float], colorValue: [37, color], animationName: [55, string],
  fps: [56, uint], duration: [57, uint], loop: [59, uint], inputName: [138, string], numberValue: [140, float],
};

const object = (type, props = {}) => [
  ...uint(type),
  ...Object.entries(props).flatMap(([name, value]) => {
    const [key, write] = P[name];
    return [...uint(key), ...write(value)];
  }),
  0,
];

/**
 * Artboard "Pet" (200 × 200) with a square of `argb` (120 × 120, centred), a looping animation
 * "idle" and a state machine "Main" with the inputs mood (number), boop (trigger) and held
 * (boolean).
 * @returns {Buffer}
 */
export function rivFile({ argb = 0xffe02020 } = {}) {
  return Buffer.from([
    ...[...'RIVE'].map((c) => c.charCodeAt(0)), ...uint(7), ...uint(0), ...uint(0), 0,
    ...object(T.backboard),
    ...object(T.artboard, { name: 'Pet', width: 200, height: 200 }),
    ...object(T.shape, { parentId: 0, x: 100, y: 100 }),
    ...object(T.rectangle, { parentId: 1, pathWidth: 120, pathHeight: 120 }),
    ...object(T.fill, { parentId: 1 }),
    ...object(T.solidColor, { parentId: 3, colorValue: argb }),
    ...object(T.linearAnimation, { animationName: 'idle', fps: 60, duration: 60, loop: 1 }),
    ...object(T.stateMachine, { animationName: 'Main' }),
    ...object(T.number, { inputName: 'mood', numberValue: 0 }),
    ...object(T.trigger, { inputName: 'boop' }),
    ...object(T.boolean, { inputName: 'held' }),
  ]);
}
