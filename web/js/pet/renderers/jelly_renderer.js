/**
 * `JellyRenderer`: a violet jelly blob with a face, drawn on a canvas frame by frame with no asset.
 * The built-in skin "jelly" and the pet the page falls back to after any skin failure. Offers the
 * four required renderer operations only (no `act`, no vitals, cannot roam).
 */

import {
  CanvasPet, smiles, fillEllipse, strokeLine, strokeArc, drawOpenEyes,
} from './canvas_pet.js';
import { drawGlyphs, drawThinkingDots } from './glyphs.js';

const INK = '#2d2350';
const CENTRE = { x: 120, y: 148 };
const RADIUS = 72;

const LOOK = Object.freeze({
  canvasClass: 'pet-jelly',
  glyphY: 68,
  sleepyEyes: 0.28,
  zzzColor: '#b0bde8',
  poke: { squash: 0.32, color: '#9aa0ff' },
  alert: { color: '#ff7043' },
});

export class JellyRenderer extends CanvasPet {
  /** @param {{random?: () => number}} [options] */
  constructor(options) {
    super(LOOK, options);
  }

  /** A new emotion shows at once; the same emotion again only changes the intensity. */
  setEmotion(emotion, intensity = 0.5) {
    if (emotion !== this.emotion) {
      this.emotion = emotion;
      this.spawnForEmotion(emotion);
    }
    this.intensity = intensity;
  }

  /** Body scale (sx, sy) and hop for this frame. */
  pose() {
    const excited = this.emotion === 'excited';
    const wobble = excited ? 0.02 * Math.sin(9 * this.t) : 0;
    const omega = this.emotion === 'sleepy' ? 1.2 : 2.2;
    const breath = 0.02 * Math.sin(omega * this.t);
    let sy = 1 + breath + wobble - this.squash;
    let sx = 1 - 0.7 * (breath + wobble) + 0.7 * this.squash;
    if (this.dragging) {
      sy *= 1.12;
      sx *= 0.92;
    }
    const hop = excited ? -6 * Math.abs(Math.sin(9 * this.t)) : 0;
    return { sx, sy, hop };
  }

  draw(ctx) {
    const { sx, sy, hop } = this.pose();
    ctx.save();
    ctx.translate(CENTRE.x, CENTRE.y + hop);
    ctx.rotate(this.spinAngle());
    ctx.scale(sx, sy);
    this.drawBody(ctx);
    this.drawFace(ctx);
    ctx.restore();
    drawGlyphs(ctx, this.glyphs);
    if (this.emotion === 'thinking') drawThinkingDots(ctx, this.t, 170.4, 83.2, '#8f86d8');
  }

  drawBody(ctx) {
    const g = ctx.createRadialGradient(0, -0.45 * RADIUS, 0.2 * RADIUS, 0, 0, 1.15 * RADIUS);
    g.addColorStop(0, '#a99bff');
    g.addColorStop(1, '#6c5ce7');
    fillEllipse(ctx, 0, 0, RADIUS, 0.94 * RADIUS, g);
    fillEllipse(ctx, -0.34 * RADIUS, -0.44 * RADIUS, 0.24 * RADIUS, 0.14 * RADIUS,
      'rgba(255, 255, 255, 0.28)', -0.5);
  }

  drawFace(ctx) {
    const e = this.emotion;
    const dx = e === 'thinking' ? 3 : 0;
    const dy = e === 'thinking' ? -4 : 0;
    if (smiles(e)) {
      for (const s of [-1, 1]) strokeArc(ctx, s * 26, -10, 9, 1.15 * Math.PI, 1.85 * Math.PI, 4, INK);
      for (const s of [-1, 1]) fillEllipse(ctx, s * 42, 2, 8, 5, 'rgba(255, 143, 171, 0.5)');
    } else {
      const open = this.openness();
      const h = Math.max(0.8, 8.5 * open);
      drawOpenEyes(ctx, {
        x: 26, y: -14, dx, dy, h, open, pupilRx: 7, ink: INK, shine: { r: 2, alpha: 0.9 },
      });
    }
    if (e === 'sad') {
      for (const s of [-1, 1]) strokeLine(ctx, s * 18, -28, s * 32, -23, 3, INK);
    }
    this.drawMouth(ctx, e);
  }

  drawMouth(ctx, e) {
    ctx.lineWidth = 3.5;
    ctx.lineCap = 'round';
    ctx.strokeStyle = INK;
    ctx.fillStyle = INK;
    ctx.beginPath();
    switch (e) {
      case 'happy':
        ctx.arc(0, 12, 10, 0.15 * Math.PI, 0.85 * Math.PI);
        ctx.stroke();
        break;
      case 'excited':
        ctx.moveTo(-9, 14);
        ctx.quadraticCurveTo(0, 28, 9, 14);
        ctx.closePath();
        ctx.fill();
        break;
      case 'sad':
        ctx.arc(0, 26, 9, 1.2 * Math.PI, 1.8 * Math.PI);
        ctx.stroke();
        break;
      case 'sleepy':
        ctx.ellipse(0, 18, 4, 5, 0, 0, 2 * Math.PI);
        ctx.fill();
        break;
      case 'alert':
        ctx.ellipse(0, 18, 5, 7, 0, 0, 2 * Math.PI);
        ctx.fill();
        break;
      case 'thinking':
        ctx.moveTo(-5, 18);
        ctx.lineTo(5, 16);
        ctx.stroke();
        break;
      default:
        ctx.moveTo(-6, 17);
        ctx.quadraticCurveTo(0, 20, 6, 17);
        ctx.stroke();
        break;
    }
  }
}
