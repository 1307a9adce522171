// Helpers shared by the browser tests: a fresh build, a tiny static server on
// 127.0.0.1, headless Chromium, and a recording stand-in for the native bridge.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';
import { buildPages } from '../../build.mjs';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

export async function startSite() {
  const dir = await mkdtemp(path.join(tmpdir(), 'velorin-pages-'));
  await buildPages(dir);
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.join(dir, path.normalize(url.pathname).replace(/^(\.\.[/\\])+/, ''));
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  // Playwright gives every launch a fresh temporary --user-data-dir of its own.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader',
    ],
  });
  return {
    base,
    browser,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// Runs in the page before its scripts: records every command call and keeps
// the event handlers so a test can fire native events with window.__emit.
function installBridge({ ui, replies }) {
  window.__calls = [];
  window.__listeners = {};
  window.__replies = replies;
  if (ui !== null) window.__VELORIN_UI = ui;
  window.__VELORIN__ = {
    invoke(command, args) {
      const call = { command, args: JSON.parse(JSON.stringify(args ?? {})) };
      // What the page listened to when it said it listens.
      if (command === 'ready') call.listening = Object.keys(window.__listeners).sort();
      window.__calls.push(call);
      const reply = window.__replies[command];
      if (reply && typeof reply === 'object' && reply.__reject) return Promise.reject(reply.__reject);
      // A reply the test hands over later: window.__release(command).
      if (reply && typeof reply === 'object' && '__held' in reply) {
        return new Promise((resolve) => {
          (window.__held ||= {})[command] = () => resolve(reply.__held);
        });
      }
      return Promise.resolve(reply === undefined ? null : reply);
    },
    listen(event, handler) {
      (window.__listeners[event] ||= []).push(handler);
      return Promise.resolve(() => {});
    },
  };
  window.__release = (command) => window.__held?.[command]?.();
  window.__emit = (event, payload) => {
    for (const h of window.__listeners[event] || []) h({ event, payload });
  };
}

export const DEFAULT_REPLIES = {
  ui_language: 'en',
  appearance: { corner: null, placement: 'follow', scale: 1.0, size: 'medium' },
  power_saver: false,
  monitor_at: [0, 0, 1920, 1080],
};

export async function openPage(site, file, { ui = null, replies = {}, viewport, screen, locale = 'en-US' } = {}) {
  const context = await site.browser.newContext({
    viewport,
    screen,
    locale,
    deviceScaleFactor: 1,
  });
  await context.addInitScript(installBridge, { ui, replies: { ...DEFAULT_REPLIES, ...replies } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${site.base}/${file}`);
  return { page, context, errors };
}

export const calls = (page, command) =>
  page.evaluate((c) => window.__calls.filter((x) => !c || x.command === c), command);

export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]);

/** Resolves once the page has run `count` more animation frames. */
export const frames = (page, count) =>
  page.evaluate(
    (n) =>
      new Promise((resolve) => {
        let left = n;
        const step = () => (--left <= 0 ? resolve() : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }),
    count,
  );

/**
 * Resolves once the ghost's desk position has stopped moving: over `still`
 * animation frames in a row it stays within 0.01 of where it was. Longer than
 * a whole swing of the spring, so a turning point does not pass for rest.
 */
export async function ghostAtRest(page, still = 60) {
  await page.waitForFunction(
    (n) => {
      const p = window.velorin.position;
      const r = (window.__rest ||= { x: NaN, y: NaN, frames: 0 });
      if (Math.abs(p.x - r.x) < 0.01 && Math.abs(p.y - r.y) < 0.01) r.frames++;
      else Object.assign(r, { x: p.x, y: p.y, frames: 0 });
      return r.frames >= n;
    },
    still,
    { polling: 'raf', timeout: 60000 },
  );
  await page.evaluate(() => delete window.__rest);
}

/** Decoded PNG screenshot: {width, height, px(x, y) -> [r, g, b, a]}. */
export async function shot(page, opts = {}) {
  const png = PNG.sync.read(await page.screenshot({ omitBackground: true, ...opts }));
  return {
    width: png.width,
    height: png.height,
    px(x, y) {
      const i = (png.width * y + x) * 4;
      return [png.data[i], png.data[i + 1], png.data[i + 2], png.data[i + 3]];
    },
  };
}

export const here = path.dirname(fileURLToPath(import.meta.url));
