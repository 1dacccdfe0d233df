/**
 * `PenguinRenderer`: a blue penguin with a scarf, belly, orange beak and feet, drawn on a canvas
 * frame by frame with no asset. The built-in skin "dev-penguin". Besides emotions it shows hunger
 * (from its vitals) and plays small idle gags on its own; it can `act` "wave". Cannot roam.
 */

import {
  CanvasPet, smiles, fillEllipse, strokeLine, strokeArc, drawOpenEyes,
} from './canvas_pet.js';
import { drawGlyphs, drawThinkingDots } from './glyphs.js';
import {
  IdleGagLength, IDLE_CHECK_INTERVAL, pickIdleGag, isHungry, passed,
} from './pet_idle.js';

const INK = '#232c45';
const FLIPPER = '#2b3654';
const BEAK = '#ff9a5c';
const BEAK_EDGE = '#e8814a';
const CENTRE = { x: 120, y: 146 };
const HALF_W = 66;
const HALF_H = 74;
export const WAVE_LENGTH = 1.2;

const LOOK = Object.freeze({
  canvasClass: 'pet-penguin',
  glyphY: 66,
  sleepyEyes: 0.26,
  zzzColor: '#a9b8dd',
  poke: { squash: 0.3, color: '#5a6b96' },
  alert: { color: BEAK_EDGE },
});

export class PenguinRenderer extends CanvasPet {
  /** @param {{random?: () => number}} [options] */
  constructor(options) {
    super(LOOK, options);
    this.mood = 0.7;
    this.energy = 0.8;
    this.waveT = -1;
    this.idleAction = null;
    this.idleT = 0;
    this.idleTPrev = 0;
    this.idleCheck = 0;
    this.growlTimer = 2;
  }

  setEmotion(emotion, intensity = 0.5) {
    if (emotion !== this.emotion) this.spawnForEmotion(emotion);
    this.emotion = emotion;
    this.intensity = intensity;
  }

  setVitals(mood, energy) {
    this.mood = mood;
    this.energy = energy;
  }

  /** Every reflex first ends the idle gag in progress. */
  reflex(kind) {
    this.endGag();
    super.reflex(kind);
  }

  /** "wave" swings the right flipper; any other action is not the penguin's. */
  act(name) {
    if (name !== 'wave') return false;
    this.endGag();
    this.waveT = 0;
    return true;
  }

  hungry() {
    return isHungry(this.energy, this.emotion);
  }

  endGag() {
    this.idleAction = null;
  }

  startGag(name) {
    this.idleAction = name;
    this.idleT = 0;
    this.idleTPrev = 0;
  }

  updateOwn(dt) {
    if (this.waveT >= 0) {
      this.waveT += dt;
      if (this.waveT > WAVE_LENGTH) this.waveT = -1;
    }
    if (this.idleAction) {
      this.stepGag(dt);
    } else if (this.restful()) {
      this.idleCheck += dt;
      if (this.idleCheck >= IDLE_CHECK_INTERVAL) {
        this.idleCheck = 0;
        const gag = pickIdleGag(this.random);
        if (gag) this.startGag(gag);
      }
    }
    if (this.hungry()) {
      this.growlTimer -= dt;
      if (this.growlTimer <= 0) {
        this.spawn('咕～', BEAK_EDGE, 12, { x: 100, y: 136, vy: 18 });
        this.growlTimer = 4 + 3 * this.random();
      }
    }
  }

  /** Resting calmly enough for a gag to start. */
  restful() {
    return !this.dragging && this.spinT < 0 && this.waveT < 0 && Math.abs(this.squash) <= 0.05
      && this.emotion === 'idle' && !this.hungry();
  }

  stepGag(dt) {
    this.idleTPrev = this.idleT;
    this.idleT += dt;
    const crossed = (mark) => passed(this.idleTPrev, this.idleT, mark);
    if (this.idleAction === 'faceplant' && crossed(0.38)) {
      this.spawn('吧唧', '#5a6b96', 13, { x: 120, y: 156, vy: 14 });
      this.spawn('!', BEAK_EDGE, 14, { x: 80, y: 126, vy: 26 });
    } else if (this.idleAction === 'fart') {
      if (crossed(0.35)) this.spawn('○', '#a9e3b5', 11, { x: 154, y: 188, vy: 26 });
      if (crossed(0.6)) this.spawn('○', '#a9e3b5', 8, { x: 162, y: 182, vy: 20 });
    }
    if (this.idleT > IdleGagLength[this.idleAction]) this.endGag();
  }

  /** Body transform for this frame: scales, lean, drop, hop and whether the face is down. */
  pose() {
    const e = this.emotion;
    const excited = e === 'excited';
    const hungryStill = this.hungry() && !this.idleAction;
    const wobble = excited ? 0.015 * Math.sin(9 * this.t) : 0;
    const breath = 0.016 * Math.sin((e === 'sleepy' ? 1.2 : 2) * this.t);
    let sy = 1 + breath + wobble - this.squash;
    let sx = 1 - 0.7 * (breath + wobble) + 0.7 * this.squash;
    if (this.dragging) {
      sy *= 1.1;
      sx *= 0.93;
    }
    if (hungryStill) {
      sy *= 0.9;
      sx *= 1.06;
    }
    let lean = 0;
    let drop = 0;
    let faceDown = false;
    if (this.idleAction === 'faceplant') {
      const d = this.idleT;
      if (d < 0.38) {
        lean = 0.45 * (d / 0.38) ** 2;
      } else if (d < 0.52) {
        const p = (d - 0.38) / 0.14;
        sy = 1 - 0.68 * p;
        sx = 1 + 0.52 * p;
        drop = 30 * p;
        lean = 0.45 * (1 - p);
        faceDown = true;
      } else if (d < 1.75) {
        sy = 0.32;
        sx = 1.52 + 0.06 * Math.sin(11 * (d - 0.52));
        drop = 30;
        faceDown = true;
      } else {
        const p = Math.min(1, (d - 1.75) / 0.5);
        const b = 0.16 * Math.sin(p * Math.PI);
        sy = 0.32 + 0.68 * p + b;
        sx = 1.52 - 0.52 * p - 0.6 * b;
        drop = 30 * (1 - p);
      }
    } else if (this.idleAction === 'fart') {
      lean = -0.14 * Math.sin(Math.min(1, (1.4 * this.idleT) / IdleGagLength.fart) * Math.PI);
    }
    const hop = excited ? -5 * Math.abs(Math.sin(9 * this.t)) : 0;
    return { sx, sy, lean, drop, hop, faceDown, hungryStill };
  }

  draw(ctx) {
    const pose = this.pose();
    ctx.save();
    ctx.translate(CENTRE.x, CENTRE.y + pose.hop + pose.drop);
    ctx.rotate(this.spinAngle());
    ctx.rotate(pose.lean);
    ctx.scale(pose.sx, pose.sy);
    this.drawBody(ctx, pose);
    this.drawFace(ctx, pose);
    ctx.restore();
    drawGlyphs(ctx, this.glyphs);
    if (this.emotion === 'thinking') drawThinkingDots(ctx, this.t, 172.8, 75.7, '#5a6b96');
  }

  drawBody(ctx, { hungryStill }) {
    const t = this.t;
    for (const s of [-1, 1]) fillEllipse(ctx, s * 30, 68, 20, 9, BEAK, s * 0.18);
    const g = ctx.createRadialGradient(0, -0.5 * HALF_H, 0.2 * HALF_H, 0, 0, 1.2 * HALF_H);
    g.addColorStop(0, '#5a6b96');
    g.addColorStop(1, '#38466e');
    fillEllipse(ctx, 0, 0, HALF_W, HALF_H, g);

    const swing = this.emotion === 'excited' ? 0.25 * Math.sin(10 * t) : 0;
    const gag = this.idleAction;
    if (!hungryStill) flipper(ctx, -60, -6, 0.35 + swing);
    if (!hungryStill && gag !== 'scratch_belly' && gag !== 'pat_head') {
      const turn = this.waveT >= 0 ? -2.2 + 0.9 * Math.sin(14 * this.waveT) : -0.35 - swing;
      flipper(ctx, 60, -6, turn);
    }
    fillEllipse(ctx, 0, 18, 0.66 * HALF_W, 0.62 * HALF_H, '#f7f2e6');

    fillEllipse(ctx, 0, -22, 0.72 * HALF_W, 13, '#7fd8c8');
    const s = 4 * Math.sin(2.2 * t);
    ctx.save();
    ctx.translate(0.4 * HALF_W, -16);
    ctx.rotate(0.25 + 0.02 * s);
    ctx.beginPath();
    ctx.roundRect(-7, 0, 14, 34 + s, 6);
    ctx.fillStyle = '#5cbcab';
    ctx.fill();
    ctx.restore();

    if (hungryStill) {
      const y = 16 + 1.5 * Math.sin(2.5 * t);
      for (const side of [-1, 1]) fillEllipse(ctx, side * 26, y, 11, 27, FLIPPER, side * 1.15);
    }
    if (gag === 'scratch_belly') fillEllipse(ctx, 18, 14 + 3.5 * Math.sin(12 * t), 11, 26, FLIPPER, -1.9);
    if (gag === 'pat_head') fillEllipse(ctx, 24, -56 + 2.5 * Math.sin(10 * t), 11, 26, FLIPPER, -2.4);
  }

  drawFace(ctx, { faceDown }) {
    const e = this.emotion;
    if (faceDown) {
      for (const s of [-1, 1]) {
        ctx.beginPath();
        ctx.moveTo(s * 18, -50);
        ctx.lineTo(s * 28, -46);
        ctx.lineTo(s * 18, -42);
        ctx.lineWidth = 3.5;
        ctx.lineCap = 'round';
        ctx.lineJoin = 'round';
        ctx.strokeStyle = INK;
        ctx.stroke();
      }
    } else if (smiles(e)) {
      for (const s of [-1, 1]) strokeArc(ctx, s * 24, -42, 8, 1.15 * Math.PI, 1.85 * Math.PI, 4, INK);
      for (const s of [-1, 1]) fillEllipse(ctx, s * 39, -31, 7, 4.5, 'rgba(255, 143, 171, 0.55)');
    } else {
      const open = this.openness();
      const h = Math.max(0.8, 8 * open);
      const dx = e === 'thinking' ? 3 : 0;
      const dy = e === 'thinking' ? -4 : 0;
      drawOpenEyes(ctx, {
        x: 24, y: -46, dx, dy, h, open, pupilRx: 6, ink: INK,
        white: { rx: 9.5, ry: Math.max(2, h + 2.5) }, shine: { r: 1.8, alpha: 0.95 },
      });
    }
    if (e === 'sad') {
      for (const s of [-1, 1]) strokeLine(ctx, s * 17, -59, s * 30, -54, 3, INK);
    }
    this.drawBeak(ctx, e, faceDown, this.hungry());
  }

  drawBeak(ctx, e, faceDown, hungry) {
    const shape = (points, fill, outline) => {
      ctx.beginPath();
      ctx.moveTo(points[0][0], points[0][1]);
      for (const [x, y] of points.slice(1)) ctx.lineTo(x, y);
      ctx.closePath();
      ctx.fillStyle = fill;
      ctx.fill();
      if (outline) {
        ctx.lineWidth = 1.5;
        ctx.lineJoin = 'round';
        ctx.strokeStyle = BEAK_EDGE;
        ctx.stroke();
      }
    };
    if ((e === 'excited' || e === 'alert') && !faceDown) {
      shape([[-9, -31], [9, -31], [0, e === 'excited' ? -20 : -22]], BEAK, true);
      shape([[-9, -31], [9, -31], [0, -37]], BEAK_EDGE, false);
    } else if (e === 'sad' || hungry) {
      shape([[-8, -27], [8, -27], [0, -35]], BEAK, true);
    } else {
      shape([[-8, -31], [0, -36], [8, -31], [0, -24]], BEAK, true);
    }
  }
}

function flipper(ctx, px, py, turn) {
  ctx.save();
  ctx.translate(px, py);
  ctx.rotate(turn);
  fillEllipse(ctx, 0, 18, 13, 34, FLIPPER);
  ctx.restore();
}
