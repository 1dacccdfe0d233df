// Writes a GLB made by the page tests' fixture, for the end-to-end tests to give the program:
//   node write_glb.mjs OUT SPEC   (SPEC: the fixture's options as JSON, e.g. {"size":[1,1,1]})
import fs from 'node:fs';
import { makeGlb } from '../web/glb_fixture.js';

const [out, spec] = process.argv.slice(2);
if (!out || !spec) {
  console.error('usage: node write_glb.mjs OUT SPEC');
  process.exit(2);
}
fs.writeFileSync(out, await makeGlb(JSON.parse(spec)));
