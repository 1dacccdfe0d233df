// Page tests: Debian's Chromium, headless, driven by playwright-core (which never downloads a
// browser), pages served by the local static server, the native side faked and time under
// Playwright's fake clock (timers, Date and animation frames move only when a test says so).

import { chromium } from 'playwright-core';
import { repoRoot, startServer } from './static_server.js';
import fs from 'node:fs';
import path from 'node:path';
import { installFakeNative } from './fake_native.js';
import { virtualDesktop } from './virtual_desktop.js';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';

export const CHROMIUM = '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
/**
 * The shell's drag script as the program puts it into every page, read from its source, for an
 * `init` entry of `open`: a press on a marked element posts the window drag to the doorway.
 */
export function shellDragScript() {
  const source = fs.readFileSync(path.join(repoRoot, 'src/platform/gtk/page_doorway.cpp'), 'utf8');
  const script = source.match(/kDragRegionScript = R"js\(([\s\S]*?)\)js";/);
  if (!script) throw new Error('the drag script is not in page_doorway.cpp');
  return [{ content: script[1] }, undefined];
}

/** The fake clock starts here: a weekday morning. */
export const START_TIME = new Date('2026-05-04T09:00:00Z');
const CLOCK_HEAD_START_MS = 60_000;
// Playwright's own bound for a load or an action, 30 s, was passed loading a page at a load of 60.
const ACTION_WAIT_MS = 180_000;
/** The path of the bare page `open` can load instead of a page of web/. */
export const BARE_PAGE = '/__bare.html';

/**
 * One browser and one server for a test file. Playwright gives every launch a fresh
 * --user-data-dir of its own.
 */
export async function startHarness() {
  const server = await startServer();
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
  return {
    server,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
    /**
     * Opens a page against the fake native side; nothing of the page's time passes until the
     * test advances the clock.
     * @param {string} path e.g. "/index.html"
     * @param {object} table the fake's answers
     * @param {{deviceScaleFactor?: number, viewport?: {width: number, height: number},
     *   permissions?: string[], init?: [Function, any][], realTime?: boolean,
     *   routes?: Record<string, string>, onRequest?: (url: string) => void}} [options]
     *   init: more scripts run before the page's own, after the fake (each a function and its
     *   argument); realTime: no fake clock (for pages that play video or load the Rive runtime,
     *   whose clocks run on their own); routes: a URL path of the page → a file served in its place
     *   (a fake module, say); onRequest: sees the URL of every request the page makes
     */
    async open(path, table, { deviceScaleFactor = 1, viewport = { width: 360, height: 250 },
      permissions = [], init = [], realTime = false, routes = {}, onRequest } = {}) {
      const context = await browser.newContext({ viewport, deviceScaleFactor, timezoneId: 'UTC' });
      context.setDefaultTimeout(ACTION_WAIT_MS);
      if (permissions.length) await context.grantPermissions(permissions, { origin: server.url });
      for (const [urlPath, file] of Object.entries(routes)) {
        await context.route((url) => url.pathname === urlPath, (route) => route.fulfill({
          path: file, contentType: 'text/javascript; charset=utf-8',
        }));
      }
      const page = await context.newPage();
      const log = [];
      page.on('console', (m) => log.push({ type: m.type(), text: m.text() }));
      page.on('pageerror', (e) => log.push({ type: 'pageerror', text: String(e) }));
      if (onRequest) page.on('request', (r) => onRequest(r.url()));
      if (!realTime) {
        // The installed clock runs in real time until it is paused, and pausing cannot go back:
        // it starts well before the pause, so a loaded machine cannot carry it past.
        await page.clock.install({ time: new Date(START_TIME.getTime() - CLOCK_HEAD_START_MS) });
        await page.clock.pauseAt(new Date(START_TIME.getTime() + 1000));
      }
      // A bare page of the server's origin: the pet's box and nothing else, for a test that
      // builds one renderer itself from the page's modules.
      await page.route(`${server.url}${BARE_PAGE}`, (route) => route.fulfill({
        contentType: 'text/html; charset=utf-8',
        body: '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/css/index.css">'
          + '</head><body><div id="pet"></div></body></html>',
      }));
      await page.addInitScript({
        content: `(${installFakeNative})(${JSON.stringify(table)}, ${virtualDesktop});`,
      });
      for (const [fn, arg] of init) await page.addInitScript(fn, arg);
      await page.goto(server.url + path);
      await settle(page);
      return new PageUnderTest(page, context, log);
    },
  };
}

// Lets the page's pending promise callbacks run (the fake answers through resolved promises).
async function settle(page) {
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  await page.evaluate(() => Promise.resolve());
}

export class PageUnderTest {
  constructor(page, context, log) {
    this.page = page;
    this.context = context;
    this.log = log;
  }

  /** Every message the page sent to the native side, in order: [{cmd, args}]. */
  calls() {
    return this.page.evaluate(() => window.__fake.calls);
  }

  async commands() {
    return (await this.calls()).map((c) => c.cmd);
  }

  /** The class names of the renderer canvases mounted into #pet, in order. */
  mounts() {
    return this.page.evaluate(() => window.__mounts);
  }

  /** The class name of the canvas in #pet now, or null. */
  currentCanvas() {
    return this.page.evaluate(() => document.querySelector('#pet canvas')?.className ?? null);
  }

  async emit(name, payload = null) {
    await this.page.evaluate(([n, p]) => window.__ombrel_event(n, p), [name, payload]);
    await settle(this.page);
  }

  async release(cmd, answer) {
    await this.page.evaluate(([c, a]) => window.__fake.release(c, a), [cmd, answer]);
    await settle(this.page);
  }

  /** Advances the page's clock, firing its timers and animation frames on the way. */
  async advance(ms) {
    await this.page.clock.runFor(ms);
    await settle(this.page);
  }

  /**
   * Changes the virtual desktop: each key of the patch replaces the desktop's, except `window`,
   * whose keys are merged. Answers the desktop as it is then.
   */
  desk(patch = {}) {
    return this.page.evaluate((p) => {
      const d = window.__fake.desktop;
      for (const [k, v] of Object.entries(p)) {
        if (k === 'window') Object.assign(d.window, v);
        else d[k] = v;
      }
      return JSON.parse(JSON.stringify(d));
    }, patch);
  }

  bubble() {
    return this.page.evaluate(() => {
      const b = document.getElementById('bubble');
      return { text: b.textContent, visible: b.classList.contains('visible') };
    });
  }

  /** Console lines and page errors that are errors. */
  errors() {
    return this.log.filter((l) => l.type === 'error' || l.type === 'pageerror');
  }

  close() {
    return this.context.close();
  }
}
