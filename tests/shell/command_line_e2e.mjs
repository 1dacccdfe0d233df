// The real program's command line: --help prints the usage and the commands and exits 0 without starting anything
// (no display, no per-user folder); an unknown argument fails with code 2 and one clear line.
// The headless program loads no desktop library, and links no HTTP or zip library; without its
// desktop backend module beside it, the desktop program fails with one clear line, and so it does
// beside a module that someone else could have put there or one cut short, none of whose code runs.
// Usage: node command_line_e2e.mjs PATH_TO_OMBREL PATH_TO_A_MODULE_THAT_EXITS_42
import { spawnSync } from 'node:child_process';
import {
  chmodSync, chownSync, copyFileSync, linkSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import assert from 'node:assert/strict';

const binary = process.argv[2];
const exitsModule = process.argv[3];
const realModule = join(dirname(binary), 'ombrel-gtk.so');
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

  // The program copied into a folder beside a module planted there (the hostile one ends the
  // process with 42 as soon as it is mapped).
  const stranger = 65534;
  const asRoot = process.getuid() === 0;
  const plantings = [
    ['planted by another owner in a sticky shared folder', 0o1777, (module) => {
      copyFileSync(exitsModule, module);
      chownSync(module, stranger, stranger);
    }, (m) => `${m} is not safe to load: it belongs to uid ${stranger}, neither yours nor root's`, asRoot],
    ['writable by others', 0o755, (module) => {
      copyFileSync(exitsModule, module);
      chmodSync(module, 0o666);
    }, (m) => `${m} is not safe to load: its group or others can write it`, true],
    ['in a folder others can write, not sticky', 0o777, (module) => copyFileSync(exitsModule, module),
      (m) => `${m} is not safe to load: its group or others can write its folder ${dirname(m)}, which is not sticky`, true],
    ['a link to the real module', 0o755, (module) => symlinkSync(realModule, module),
      (m) => `${m} is not safe to load: it is a symbolic link`, true],
    ['the real module cut to 4096 bytes', 0o755, (module) => writeFileSync(module, readFileSync(realModule).subarray(0, 4096)),
      (m) => `${m} is damaged`, true],
  ];
  for (const [name, folderMode, plant, says, runs] of plantings) {
    if (!runs) {
      console.log(`left out, as it takes root: ${name}`);
      continue;
    }
    const shared = mkdtempSync(join(tmpdir(), 'ombrel-shared-'));
    try {
      chmodSync(shared, folderMode);
      const program = join(shared, 'ombrel');
      copyFileSync(binary, program);
      const module = join(shared, 'ombrel-gtk.so');
      plant(module);
      const failed = run([], { program });
      assert.equal(failed.status, 1, `${name}: ${failed.stderr}`);
      assert.equal(failed.stderr, `ombrel: the desktop backend ${says(module)}\n`, name);
    } finally {
      rmSync(shared, { recursive: true, force: true });
    }
  }
  // The real module, yours, loads in a sticky shared folder too: without a display the backend it
  // holds is what fails.
  const shared = mkdtempSync(join(tmpdir(), 'ombrel-shared-'));
  try {
    chmodSync(shared, 0o1777);
    const program = join(shared, 'ombrel');
    copyFileSync(binary, program);
    copyFileSync(realModule, join(shared, 'ombrel-gtk.so'));
    const started = run([], { program });
    assert.equal(started.status, 1, started.stderr);
    assert.match(started.stderr, /^ombrel: the application could not be built: cannot open the X display/);
  } finally {
    rmSync(shared, { recursive: true, force: true });
  }
  console.log('command line ok');
} finally {
  rmSync(home, { recursive: true, force: true });
}
