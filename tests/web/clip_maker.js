// Test clips in the pet's clip layout, made at test time with ffmpeg and libx264 as H.264 in MP4
// at 24 fps, as users make their clips. Each frame holds a colour band, an 8-row gap and a mask
// band of equal height, in flat regions so that pixel checks survive compression. Deterministic
// and quick: nothing is recorded in real time. Used by the page tests and the end-to-end tests.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/**
 * A clip: `seconds` long, `width` × (2 · `band` + 8) pixels. The colour band is `colour` (or,
 * from each `at` second of `timeline`, that entry's colour); the mask is white inside `mask`
 * ({x0, y0, x1, y1} as fractions of the band) and black elsewhere.
 * @typedef {{name: string, seconds: number, width: number, band: number, colour: number[],
 *   mask: {x0: number, y0: number, x1: number, y1: number},
 *   timeline?: {at: number, colour: number[]}[]}} ClipSpec
 */

const hex = (rgb) => `0x${rgb.map((v) => v.toString(16).padStart(2, '0')).join('')}`;

/** ffmpeg's arguments for one clip written to `file`. */
export function ffmpegArgs(spec, file) {
  const { width: w, band, seconds, mask } = spec;
  const source = (colour, height) => ['-f', 'lavfi', '-i', `color=c=${colour}:s=${w}x${height}:r=24:d=${seconds}`];
  const fill = 't=fill';
  const colourSteps = (spec.timeline ?? [])
    .map((s) => `,drawbox=x=0:y=0:w=iw:h=ih:c=${hex(s.colour)}:${fill}:enable='gte(t,${s.at})'`).join('');
  const box = `x=${Math.round(mask.x0 * w)}:y=${Math.round(mask.y0 * band)}`
    + `:w=${Math.round((mask.x1 - mask.x0) * w)}:h=${Math.round((mask.y1 - mask.y0) * band)}`;
  return [
    '-v', 'error', '-y',
    ...source(hex(spec.colour), band), ...source('black', 8), ...source('black', band),
    '-filter_complex',
    `[0]null${colourSteps}[c];[2]drawbox=${box}:c=white:${fill}[m];[c][1][m]vstack=inputs=3,format=yuv420p`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '12', '-g', '24', '-movflags', '+faststart', file,
  ];
}

/**
 * @param {ClipSpec[]} specs
 * @returns {Record<string, Buffer>} clip name → the MP4 file's bytes
 * @throws when ffmpeg is missing or fails
 */
export function makeClips(specs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-clips-'));
  try {
    return Object.fromEntries(specs.map((spec) => {
      const file = path.join(dir, `${spec.name}.mp4`);
      execFileSync('ffmpeg', ffmpegArgs(spec, file), { stdio: ['ignore', 'ignore', 'pipe'], timeout: 120_000 });
      return [spec.name, fs.readFileSync(file)];
    }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
