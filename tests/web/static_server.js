// A small static server for page tests: web/ at the root and the vendored npm files listed in
// web/vendor.json under their URL prefixes, on 127.0.0.1 only, GET and HEAD only.

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
export const webRoot = path.join(repoRoot, 'web');

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm',
};

/** URL path → file on disk, or null when the path names nothing served. */
export function resolveRequest(urlPath) {
  let p;
  try {
    p = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  if (p.includes('\0')) return null;
  const vendor = JSON.parse(fs.readFileSync(path.join(webRoot, 'vendor.json'), 'utf8'));
  for (const [prefix, entry] of Object.entries(vendor)) {
    if (!prefix.startsWith('/') || !p.startsWith(prefix)) continue;
    const rel = p.slice(prefix.length);
    if (!entry.files.includes(rel)) return null;
    return path.join(repoRoot, 'node_modules', entry.package, rel);
  }
  if (p === '/') p = '/index.html';
  const file = path.resolve(webRoot, `.${path.posix.normalize(p)}`);
  return file.startsWith(webRoot + path.sep) ? file : null;
}

/** @returns {Promise<{url: string, close: () => Promise<void>}>} */
export function startServer() {
  const server = http.createServer((req, res) => {
    // Chromium asks for a site icon once the page has loaded; the web view never does, and its
    // 404 would show as a console error in whichever test runs long enough to see it.
    if (req.url === '/favicon.ico') {
      res.writeHead(204);
      res.end();
      return;
    }
    const file = req.method === 'GET' || req.method === 'HEAD' ? resolveRequest(req.url) : null;
    let body;
    try {
      body = file && fs.statSync(file).isFile() ? fs.readFileSync(file) : null;
    } catch {
      body = null;
    }
    if (!body) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': MIME[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}`,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}
