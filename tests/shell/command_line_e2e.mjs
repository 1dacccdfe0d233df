// The real program's command line: --help prints the usage and the commands and exits 0 without starting anything
// (no display, no per-user folder); an unknown argument fails with code 2 and one clear line.
// The headless program loads no desktop library, and links no HTTP or zip library; without its
// desktop backend module beside it, the desktop program fails with one clear line.
// Usage: node command_line_e2e.mjs PATH_TO_OMBREL
import { spawnSync } from 'node:child_process';
import { copyFileSync, linkSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const binary = process.argv[2];
const home = mkdtempSync(join(tmpdir(), 'ombrel-args-'));
const run = (args, { program = binary, env = {}, input = '' } = {}) => spawnSync(program, args, {
  env: { PATH: process.env.PATH, HOME: home, ...env }, encoding: 'utf8', timeout: 120_000, input,
});

try {
  for (const args of [['--help'], ['-h'], ['--headless', '--help']]) {
    const help = run(args);
    assert.equal(help.status, 0, `${args}: ${help.stderr}`);
    assert.equal(help.stderr, '');
    assert.match(help.stdout, /^Usage: ombrel /);
    assert.match(help.stdout, /--headless/);
    assert.match(help.stdout, /"cmd"/);
    assert.match(help.stdout, /\n$/);
    // The command list comes from the program's own tables (commands_test compares them).
    assert.match(help.stdout, /\nCommands \(.*\n  get_state\n/);
    assert.match(help.stdout, /\n  feed_pet cost:u32 moodUp:f32 energyUp:f32 bondUp:f32 label:string\n/);
    assert.match(help.stdout, /\n  plugin:window\|set_always_on_top value:boolean\n/);
    assert.match(help.stdout, /\n  tray: open-settings bring-pet-back quit\n/);
  }
  assert.deepEqual(readdirSync(home), [], '--help must not start the program');

  for (const [args, text] of [
    [['--bogus'], 'ombrel: unknown argument --bogus (see ombrel --help)\n'],
    [['--headless', '--monitors'], 'ombrel: --monitors needs a value (see ombrel --help)\n'],
  ]) {
    const failed = run(args);
    assert.equal(failed.status, 2, `${args}`);
    assert.equal(failed.stdout, '');
    assert.equal(failed.stderr, text);
  }

  // The loader names every object it maps, those loaded later included.
  const headless = run(['--headless'], { env: { LD_DEBUG: 'files' }, input: '{"id": 1, "cmd": "get_state"}\n' });
  assert.equal(headless.status, 0, headless.stderr.slice(-2000));
  assert.match(headless.stdout, /"ok":true/);
  const loaded = [...headless.stderr.matchAll(/file=(\S+)/g)].map((m) => m[1]);
  assert.ok(loaded.some((file) => /libc\.so/.test(file)), 'LD_DEBUG lists the loaded objects');
  const desktop = loaded.filter((file) => /gtk|gdk|webkit|javascriptcore|libX|libxcb|libGL|libEGL|cairo|pango/i.test(file));
  assert.deepEqual([...new Set(desktop)], [], 'the headless program maps desktop libraries');
  // Nor does the loader map, before main runs, the HTTP and zip libraries and those under them:
  // they are opened later, by the first HTTP request (a task of the start may make one) or archive.
  const lines = headless.stderr.split('\n');
  const opened = lines.findIndex((line) => /dynamically loaded by/.test(line));
  const atStart = (opened < 0 ? lines : lines.slice(0, opened)).join('\n');
  const linked = [...atStart.matchAll(/file=(\S+)/g)].map((m) => m[1]);
  assert.ok(linked.some((file) => /libc\.so/.test(file)), 'LD_DEBUG lists the linked objects');
  const network = linked.filter((file) => /libcurl|libzip|libssl|libcrypto|libgnutls|libnghttp2|libkrb5|libldap/.test(file));
  assert.deepEqual([...new Set(network)], [], 'the headless program links the HTTP or zip libraries');

  // The program alone in a folder of its own (a hard link, else a copy): no backend beside it.
  const alone = mkdtempSync(join(tmpdir(), 'ombrel-alone-'));
  try {
    const program = join(alone, 'ombrel');
    try { linkSync(binary, program); } catch { copyFileSync(binary, program); }
    const failed = run([], { program });
    assert.equal(failed.status, 1, failed.stderr);
    assert.match(failed.stderr, new RegExp(`^ombrel: cannot load the desktop backend ${alone}/ombrel-gtk\\.so: .+\n$`));
  } finally {
    rmSync(alone, { recursive: true, force: true });
  }
  console.log('command line ok');
} finally {
  rmSync(home, { recursive: true, force: true });
}
