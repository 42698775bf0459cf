// Shared set-up of the browser tests: the built page, Debian's Chromium, a fake
// host bridge that records every call, and a watch for policy violations.
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { serveDist } from './server.mjs';

export const DIST = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const CHROMIUM = process.env.QUORBEL_CHROMIUM ?? '/usr/bin/chromium';

export function assetName(prefix) {
  const hit = readdirSync(join(DIST, 'assets')).find((f) => f.startsWith(`${prefix}-`) && f.endsWith('.js'));
  if (!hit) throw new Error(`no ${prefix} chunk in dist/assets`);
  return hit;
}

export async function startHarness() {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('ui/dist is missing: run the build first');
  const server = await serveDist(DIST);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  return {
    url: server.url,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** One harness for the whole test file: started before its first test, closed after its last. */
export function useHarness() {
  const h = {};
  before(async () => {
    Object.assign(h, await startHarness());
  });
  after(async () => {
    await h.close?.();
  });
  return h;
}

/** The fake host's calls of one command, in order. */
export const callsOf = async (p, name) => (await p.hostCalls()).filter((c) => c.name === name);

// Runs in the page before any of its scripts: records policy violations.
function watchViolations() {
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
}

// Runs in the page before any of its scripts: the fake shell bridge. `answers` maps a
// command name to {ok: value} or {err: value}; anything else answers null. Tests may
// change window.__hostAnswers while the page runs.
function installFakeHost(answers) {
  window.__hostAnswers = answers;
  window.__hostCalls = [];
  window.__hostListeners = {};
  window.__QUORBEL_HOST__ = {
    call(kind, name, args) {
      window.__hostCalls.push({ kind, name, keys: args && typeof args === 'object' ? Object.keys(args) : null, args: JSON.parse(JSON.stringify(args ?? null)) });
      const a = window.__hostAnswers[name];
      if (a && 'err' in a) return Promise.reject(a.err);
      return Promise.resolve(a && 'ok' in a ? a.ok : null);
    },
    listen(event, handler) {
      (window.__hostListeners[event] ??= []).push(handler);
      return Promise.resolve(() => {
        window.__hostListeners[event] = window.__hostListeners[event].filter((h) => h !== handler);
      });
    },
  };
}

function seedStorage(entries) {
  for (const [k, v] of Object.entries(entries)) window.localStorage.setItem(k, v);
}

/**
 * A fresh page. Options: host (answers object, or null for demo mode), storage
 * (entries set before the page runs), colorScheme.
 */
export async function openPage(h, { host = null, storage = null, colorScheme = 'light' } = {}) {
  const context = await h.browser.newContext({ colorScheme });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    // Failed loads are reported below with their address.
    if (/^Failed to load resource/.test(m.text())) return;
    if (m.type() === 'error' || /Content Security Policy/i.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  page.on('response', (r) => {
    // The browser asks for a favicon on its own; the page never links one.
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`HTTP ${r.status()} ${r.url()}`);
  });
  page.on('requestfailed', (r) => problems.push(`failed ${r.url()} ${r.failure()?.errorText}`));
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  // Every question is the page's own dialog; the web engine's would show its own title and English buttons.
  page.on('dialog', (d) => {
    problems.push(`native ${d.type()} dialog: ${d.message()}`);
    d.dismiss().catch(() => {});
  });
  await page.addInitScript(watchViolations);
  if (storage) await page.addInitScript(seedStorage, storage);
  if (host) await page.addInitScript(installFakeHost, host);
  return {
    page,
    problems,
    async violations() {
      return [...problems, ...(await page.evaluate(() => window.__cspViolations))];
    },
    hostCalls: () => page.evaluate(() => window.__hostCalls),
    close: () => context.close(),
  };
}

/**
 * Waits for the page's confirmation question (either interface), returns its
 * [title, body] and presses `press` (a button's name).
 */
export async function answerConfirm(page, press) {
  const box = page.locator('.f3-confirm, .confirm-ask');
  await box.waitFor();
  const title = (await box.locator('h2').textContent()).trim();
  const bodies = box.locator('.f3-sub, .modal-body p');
  const body = (await bodies.count()) > 0 ? (await bodies.first().textContent()).trim() : '';
  await box.locator('button').filter({ hasText: new RegExp(`^${press}$`) }).click();
  await box.waitFor({ state: 'detached' });
  return [title, body];
}

/** The texts inside `box` where `word` starts on one line and ends on the next. */
export function wordSplits(box, word) {
  return box.evaluate((el, w) => {
    const out = [];
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      for (let i = n.data.indexOf(w); i >= 0; i = n.data.indexOf(w, i + 1)) {
        const top = (at) => {
          const r = document.createRange();
          r.setStart(n, at);
          r.setEnd(n, at + 1);
          return r.getBoundingClientRect().top;
        };
        if (Math.abs(top(i) - top(i + w.length - 1)) > 2) out.push(n.data);
      }
    }
    return out;
  }, word);
}
