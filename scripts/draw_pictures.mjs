#!/usr/bin/env node
// Draws the settings page's two pictures from flat shapes: the pet's portrait (a cartoon
// squirrel on light green, 512 × 512) and its room (1536 × 1024). Run it from the repository's
// top folder after changing a shape; it writes web/assets/pibbo-profile.png and
// web/assets/pibbo-room-v1.png.

import fs from 'node:fs';
import path from 'node:path';
import { encodePng } from '../tests/web/png.js';

class Canvas {
  constructor(width, height, rgb) {
    this.width = width;
    this.height = height;
    this.px = new Uint8Array(width * height * 3);
    this.rect(0, 0, width, height, rgb);
  }

  set(px, py, rgb) {
    const x = Math.floor(px);
    const y = Math.floor(py);
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    this.px.set(rgb, (y * this.width + x) * 3);
  }

  rect(x0, y0, w, h, rgb) {
    for (let y = Math.max(0, y0); y < Math.min(this.height, y0 + h); y += 1) {
      for (let x = Math.max(0, x0); x < Math.min(this.width, x0 + w); x += 1) this.set(x, y, rgb);
    }
  }

  // An ellipse centred at cx, cy with radii rx, ry, turned by angle (radians).
  ellipse(cx, cy, rx, ry, rgb, angle = 0) {
    const r = Math.max(rx, ry);
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    for (let y = Math.floor(cy - r); y <= cy + r; y += 1) {
      for (let x = Math.floor(cx - r); x <= cx + r; x += 1) {
        const dx = x - cx;
        const dy = y - cy;
        const u = (dx * c + dy * s) / rx;
        const v = (-dx * s + dy * c) / ry;
        if (u * u + v * v <= 1) this.set(x, y, rgb);
      }
    }
  }

  circle(cx, cy, r, rgb) {
    this.ellipse(cx, cy, r, r, rgb);
  }

  write(file) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, encodePng(this.width, this.height, this.px));
  }
}

const FUR = [196, 120, 64];
const FUR_DARK = [160, 92, 46];
const CREAM = [250, 232, 204];
const INK = [48, 40, 36];

function squirrel(c, cx, cy, k) {
  c.ellipse(cx + 120 * k, cy - 10 * k, 95 * k, 170 * k, FUR_DARK, -0.35);  // tail
  c.ellipse(cx + 125 * k, cy - 20 * k, 60 * k, 130 * k, FUR, -0.35);
  c.ellipse(cx, cy + 95 * k, 115 * k, 100 * k, FUR);  // body
  c.ellipse(cx, cy + 110 * k, 70 * k, 70 * k, CREAM);  // belly
  c.ellipse(cx - 78 * k, cy - 120 * k, 30 * k, 45 * k, FUR_DARK, -0.3);  // ears
  c.ellipse(cx + 78 * k, cy - 120 * k, 30 * k, 45 * k, FUR_DARK, 0.3);
  c.circle(cx, cy - 40 * k, 105 * k, FUR);  // head
  c.ellipse(cx, cy + 5 * k, 62 * k, 45 * k, CREAM);  // muzzle
  c.circle(cx - 42 * k, cy - 52 * k, 15 * k, INK);  // eyes
  c.circle(cx + 42 * k, cy - 52 * k, 15 * k, INK);
  c.circle(cx - 37 * k, cy - 58 * k, 5 * k, [255, 255, 255]);
  c.circle(cx + 47 * k, cy - 58 * k, 5 * k, [255, 255, 255]);
  c.ellipse(cx, cy - 12 * k, 13 * k, 9 * k, INK);  // nose
  c.ellipse(cx - 72 * k, cy - 10 * k, 18 * k, 11 * k, [240, 150, 130]);  // cheeks
  c.ellipse(cx + 72 * k, cy - 10 * k, 18 * k, 11 * k, [240, 150, 130]);
}

function acorn(c, x, y, k) {
  c.ellipse(x, y + 14 * k, 16 * k, 20 * k, [178, 112, 52]);
  c.ellipse(x, y, 20 * k, 10 * k, [110, 72, 40]);
  c.rect(x - 2 * k, y - 16 * k, 4 * k, 8 * k, [110, 72, 40]);
}

const profile = new Canvas(512, 512, [214, 236, 206]);
profile.circle(256, 300, 230, [200, 228, 190]);
squirrel(profile, 236, 250, 1.15);

const room = new Canvas(1536, 1024, [244, 226, 200]);  // warm wall
room.rect(0, 700, 1536, 324, [214, 178, 136]);  // floor
room.rect(0, 690, 1536, 14, [190, 150, 108]);  // skirting
room.rect(980, 150, 380, 330, [250, 244, 232]);  // window frame
room.rect(1000, 170, 160, 290, [178, 214, 236]);
room.rect(1180, 170, 160, 290, [178, 214, 236]);
room.ellipse(768, 900, 420, 90, [232, 150, 110]);  // circular rug
room.ellipse(768, 900, 340, 70, [240, 176, 138]);
room.ellipse(700, 860, 120, 40, [126, 164, 128]);  // cushion
room.rect(180, 560, 420, 36, [150, 104, 66]);  // low desk
room.rect(200, 596, 24, 130, [130, 88, 54]);
room.rect(556, 596, 24, 130, [130, 88, 54]);
room.rect(470, 420, 10, 140, [90, 84, 76]);  // lamp
room.ellipse(475, 410, 70, 45, [255, 214, 150]);
room.rect(435, 552, 80, 10, [90, 84, 76]);
room.rect(1330, 600, 110, 130, [190, 110, 80]);  // plant pot and leaves
room.circle(1385, 540, 80, [104, 156, 100]);
room.circle(1335, 500, 55, [126, 176, 118]);
room.circle(1435, 490, 55, [92, 142, 90]);
for (const [x, y] of [[260, 530], [320, 530], [1240, 700], [860, 960]]) acorn(room, x, y, 1.4);

profile.write('web/assets/pibbo-profile.png');
room.write('web/assets/pibbo-room-v1.png');
