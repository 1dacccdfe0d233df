// Writes a clip made by the page tests' clip maker, for the end-to-end tests to give the program:
//   node write_clip.mjs OUT SPEC   (SPEC: a clip description as JSON, see tests/web/clip_maker.js)
import fs from 'node:fs';
import { makeClips } from '../web/clip_maker.js';

const [out, spec] = process.argv.slice(2);
if (!out || !spec) {
  console.error('usage: node write_clip.mjs OUT SPEC');
  process.exit(2);
}
const clip = { name: 'clip', ...JSON.parse(spec) };
fs.writeFileSync(out, makeClips([clip])[clip.name]);
