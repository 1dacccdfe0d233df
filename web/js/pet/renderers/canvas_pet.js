/**
 * What the two procedural canvas pets (`JellyRenderer`, `PenguinRenderer`) share: the square
 * 240 × 240 drawing space on one canvas, the frame loop, the squash spring, blinking, the spin,
 * the drag posture, sleepy "Z"s and the floating glyphs.
 *
 * A subclass gives its look (`look`) and its `draw(ctx)`, and may extend `update(dt)`. Time enters
 * only as the frame delta, so tests step `update` by hand. Lives on the page's thread; created,
 * mounted once, destroyed once.
 */

import { makeGlyph, stepGlyphs } from './glyphs.js';

/** Side of the square drawing space, in units. */
export const DRAW_SIZE = 240;
/** Largest frame step, in seconds: after a pause the springs resume instead of jumping. */
export const MAX_FRAME_STEP = 0.05;
export const BLINK_LENGTH = 0.22;
export const SPIN_LENGTH = 0.55;
export const DRAG_POSTURE_MS = 1400;
export const ZZZ_INTERVAL = 1.6;

/** Canvas pixels per unit: the device pixel ratio, at most 2, 1 when the page reports none. */
export function pixelScale(devicePixelRatio) {
  return Math.min(2, devicePixelRatio || 1);
}

/**
 * Eye openness for an emotion, before blinking.
 * @param {string} emotion @param {number} sleepy the pet's own sleepy openness
 */
export function eyeOpenness(emotion, sleepy) {
  switch (emotion) {
    case 'sleepy': return sleepy;
    case 'sad': return 0.75;
    case 'alert': return 1.25;
    default: return 1;
  }
}

export const smiles = (emotion) => emotion === 'happy' || emotion === 'excited';

export class CanvasPet {
  /**
   * @param {object} look the subclass's constants: glyphY, zzzColor, sleepyEyes, poke {squash,
   *   color}, alert {color}, canvasClass
   * @param {{random?: () => number}} [options] `random`: the uniform source (tests seed it)
   */
  constructor(look, options) {
    const random = typeof options?.random === 'function' ? options.random : Math.random;
    this.look = look;
    this.random = random;
    this.t = 0;
    this.emotion = 'idle';
    this.intensity = 0.5;
    this.squash = 0;
    this.squashV = 0;
    this.blinkT = -1;
    this.nextBlink = 2 + 3 * random();
    this.spinT = -1;
    this.dragging = false;
    this.glyphs = [];
    this.zzzTimer = 0;
    this.canvas = null;
    this.ctx = null;
    this.k = 1;
    this.frameId = 0;
    this.dragTimer = 0;
  }

  /** Appends the canvas to the container and starts drawing. */
  mount(container) {
    const doc = container.ownerDocument;
    this.k = pixelScale(doc.defaultView?.devicePixelRatio);
    const canvas = doc.createElement('canvas');
    canvas.className = this.look.canvasClass;
    canvas.width = DRAW_SIZE * this.k;
    canvas.height = DRAW_SIZE * this.k;
    canvas.style.width = '100%';
    canvas.style.height = '100%';
    canvas.style.display = 'block';
    container.appendChild(canvas);
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    let last = performance.now();
    const frame = (now) => {
      const dt = Math.min(MAX_FRAME_STEP, Math.max(0, (now - last) / 1000));
      last = now;
      this.update(dt);
      this.render();
      this.frameId = requestAnimationFrame(frame);
    };
    this.frameId = requestAnimationFrame(frame);
  }

  /** Stops the frame loop and the drag timer and removes the canvas. */
  destroy() {
    if (this.frameId) cancelAnimationFrame(this.frameId);
    this.frameId = 0;
    clearTimeout(this.dragTimer);
    this.dragTimer = 0;
    this.canvas?.remove();
    this.canvas = null;
    this.ctx = null;
  }

  /** Draws one frame in units of the square drawing space. */
  render() {
    const ctx = this.ctx;
    if (!ctx) return;
    ctx.setTransform(this.k, 0, 0, this.k, 0, 0);
    ctx.clearRect(0, 0, DRAW_SIZE, DRAW_SIZE);
    this.draw(ctx);
  }

  /** Adds a glyph; without a position it rises from the pet's glyph line. */
  spawn(text, color, size, at = {}) {
    this.glyphs.push(makeGlyph({ text, color, size, ...at }, this.look.glyphY, this.random));
  }

  /** 0 to 1 while the eyes close and open again. */
  blinkAmount() {
    return this.blinkT >= 0 ? Math.sin(Math.min(1, this.blinkT / BLINK_LENGTH) * Math.PI) : 0;
  }

  openness() {
    return eyeOpenness(this.emotion, this.look.sleepyEyes) * (1 - this.blinkAmount());
  }

  spawnForEmotion(emotion) {
    if (emotion === 'alert') this.spawn('!', this.look.alert.color, 18);
    else if (emotion === 'excited') this.spawn('★', '#ffd54f', 14);
  }

  /**
   * The reflexes both pets share: poke squashes, pat sends hearts, drag_start holds the drag
   * posture for a while, double_click spins once. Any other kind does nothing.
   */
  reflex(kind) {
    switch (kind) {
      case 'poke':
        this.squash = this.look.poke.squash;
        this.squashV = 0;
        this.spawn('?', this.look.poke.color, 14);
        break;
      case 'pat':
        for (const size of [12, 15, 18]) this.spawn('♥', '#ff8fab', size);
        break;
      case 'drag_start':
        this.dragging = true;
        clearTimeout(this.dragTimer);
        this.dragTimer = setTimeout(() => {
          this.dragging = false;
          this.dragTimer = 0;
        }, DRAG_POSTURE_MS);
        break;
      case 'double_click':
        this.spinT = 0;
        this.spawn('✦', '#ffd54f', 14);
        break;
      default:
        break;
    }
  }

  /** Advances the shared clocks by dt seconds. */
  update(dt) {
    this.t += dt;
    this.squashV += (-90 * this.squash - 8 * this.squashV) * dt;
    this.squash += this.squashV * dt;
    if (this.blinkT >= 0) {
      this.blinkT += dt;
      if (this.blinkT > BLINK_LENGTH) {
        this.blinkT = -1;
        this.nextBlink = 2 + 4 * this.random();
      }
    } else {
      this.nextBlink -= dt;
      if (this.nextBlink <= 0) this.blinkT = 0;
    }
    if (this.spinT >= 0) {
      this.spinT += dt;
      if (this.spinT > SPIN_LENGTH) this.spinT = -1;
    }
    this.updateOwn(dt);
    if (this.emotion === 'sleepy') {
      this.zzzTimer -= dt;
      if (this.zzzTimer <= 0) {
        this.spawn('Z', this.look.zzzColor, 13);
        this.zzzTimer = ZZZ_INTERVAL;
      }
    }
    this.glyphs = stepGlyphs(this.glyphs, dt);
  }

  /** A subclass's own clocks, run after the shared ones and before the sleepy "Z"s. */
  updateOwn(_dt) {}

  /** Turn of the body for the spin in progress, in radians. */
  spinAngle() {
    return this.spinT >= 0 ? (this.spinT / SPIN_LENGTH) * 2 * Math.PI : 0;
  }
}

/** Ellipse helper: filled, optionally turned. */
export function fillEllipse(ctx, x, y, rx, ry, color, rotation = 0) {
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, rotation, 0, 2 * Math.PI);
  ctx.fillStyle = color;
  ctx.fill();
}

/**
 * A pair of open eyes at (±x + dx, y + dy): an optional white, the pupil of height h, and a
 * shine dot while the eyes are more than 0.3 open.
 */
export function drawOpenEyes(ctx, { x, y, dx, dy, h, open, pupilRx, ink, white, shine }) {
  for (const s of [-1, 1]) {
    const ex = s * x + dx;
    const ey = y + dy;
    if (white) fillEllipse(ctx, ex, ey, white.rx, white.ry, '#ffffff');
    fillEllipse(ctx, ex, ey, pupilRx, h, ink);
    if (open > 0.3) {
      ctx.beginPath();
      ctx.arc(ex - 2, ey - 0.35 * h, shine.r, 0, 2 * Math.PI);
      ctx.fillStyle = `rgba(255, 255, 255, ${shine.alpha})`;
      ctx.fill();
    }
  }
}

/** Stroked line with rounded ends. */
export function strokeLine(ctx, x1, y1, x2, y2, width, color) {
  ctx.beginPath();
  ctx.moveTo(x1, y1);
  ctx.lineTo(x2, y2);
  ctx.lineWidth = width;
  ctx.lineCap = 'round';
  ctx.strokeStyle = color;
  ctx.stroke();
}

/** Stroked arc with rounded ends. */
export function strokeArc(ctx, x, y, r, a0, a1, width, color) {
  ctx.beginPath();
  ctx.arc(x, y, r, a0, a1);
  ctx.lineWidth = width;
  ctx.lineCap = 'round';
  ctx.strokeStyle = color;
  ctx.stroke();
}
