// The page files themselves: the policy that guards the page, its markup, and the vendored files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { webRoot, repoRoot, resolveRequest } from '../../static_server.js';

const html = fs.readFileSync(path.join(webRoot, 'index.html'), 'utf8');

test('the policy allows exactly the import map among inline scripts', () => {
  const csp = html.match(/http-equiv="Content-Security-Policy" content="([^"]+)"/)[1];
  const scripts = [...html.matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)];
  const inline = scripts.filter(([, attrs]) => !/\bsrc=/.test(attrs));
  assert.equal(inline.length, 1);
  assert.match(inline[0][1], /type="importmap"/);
  const hash = crypto.createHash('sha256').update(inline[0][2]).digest('base64');
  assert.ok(csp.includes(`'sha256-${hash}'`), 'the hash names the import map as written');
  for (const directive of ["default-src 'none'", "style-src 'self'", "base-uri 'none'"]) {
    assert.ok(csp.includes(directive), directive);
  }
  // WebAssembly may be compiled (the model loader's mesh decoder), script from text may not.
  assert.doesNotMatch(csp.replaceAll("'wasm-unsafe-eval'", ''), /unsafe-inline|unsafe-eval/);
  assert.doesNotMatch(html, /\sstyle="|\son[a-z]+="/, 'no inline style or handler attributes');
});

test('the policy lets the renderers load from the page itself, blob: and data:, nothing else', () => {
  const csp = html.match(/http-equiv="Content-Security-Policy" content="([^"]+)"/)[1];
  const directives = new Map(csp.split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...v]) => [name, v]));
  // Textures a model carries become blob: or data: pictures, read by <img> or by fetch.
  for (const name of ['img-src', 'connect-src']) {
    assert.deepEqual(directives.get(name)?.slice().sort(), ["'self'", 'blob:', 'data:'], name);
  }
  // The video pet plays its clips from object URLs only.
  assert.deepEqual(directives.get('media-src'), ['blob:']);
  assert.doesNotMatch(csp, /https?:|\*|ws:|wss:/, 'no source from outside');
});

test('the import map points at vendored three.js 0.185.0', () => {
  const map = JSON.parse(html.match(/<script type="importmap">([\s\S]*?)<\/script>/)[1]);
  const file = resolveRequest(map.imports.three);
  assert.ok(file && fs.existsSync(file), map.imports.three);
  const pkg = JSON.parse(fs.readFileSync(path.join(repoRoot, 'node_modules/three/package.json'), 'utf8'));
  assert.equal(pkg.version, '0.185.0');
  assert.ok(fs.existsSync(resolveRequest(`${map.imports['three/addons/']}loaders/GLTFLoader.js`)));
});

test('every vendored file exists, and nothing else of node_modules is served', () => {
  const vendor = JSON.parse(fs.readFileSync(path.join(webRoot, 'vendor.json'), 'utf8'));
  for (const [prefix, entry] of Object.entries(vendor)) {
    if (!prefix.startsWith('/')) continue;
    for (const f of entry.files) assert.ok(fs.statSync(resolveRequest(prefix + f)).isFile(), prefix + f);
  }
  const refused = ['/vendor/three/package.json', '/../package.json', '/%2e%2e/package.json',
    '/vendor/three/../../package.json', '/js/pet/%00main.js'];
  for (const url of refused) {
    const file = resolveRequest(url);
    assert.ok(file === null || file.startsWith(webRoot + path.sep), url);
  }
});

test('the lock file pins the page libraries and names no registry host', () => {
  const lock = JSON.parse(fs.readFileSync(path.join(repoRoot, 'package-lock.json'), 'utf8'));
  assert.equal(lock.packages['node_modules/three'].version, '0.185.0');
  assert.equal(lock.packages['node_modules/@rive-app/canvas'].version, '2.38.5');
  assert.ok(lock.packages['node_modules/playwright-core'].dev);
  assert.doesNotMatch(JSON.stringify(lock), /https?:\/\//);
});

test('the markup holds the page elements in order, texts as given', () => {
  const ids = [...html.matchAll(/<body>([\s\S]*)<\/body>/g)][0][1].match(/^<div id="([a-z]+)"/gm)
    .map((s) => s.slice(9, -1));
  assert.deepEqual(ids, ['pet', 'outfit', 'bubble', 'approve', 'chatbar', 'naming']);
  for (const text of ['允许', '拒绝', '跟它说点什么…（Esc 收起）', 'title="设置"', '🐿️ 我们认识一下呀',
    '给我起个名字吧～不填就还叫我Pibbo', 'maxlength="12"', 'placeholder="Pibbo"', '就叫这个！']) {
    assert.ok(html.includes(text), text);
  }
  assert.match(html, /<html lang="zh-CN">/);
  assert.match(html, /<title>Pet<\/title>/);
});
