// The endless decorations of both interfaces move only after a change or a pointer move, and
// rest (paused, so the renderer stops painting) on a still screen, an inactive or a hidden window.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness } from './harness.mjs';
import { detail, network, peer, row, runOnField, summary } from './fieldHost.mjs';
import { world } from './legacyFixtures.mjs';

const h = useHarness();
const SETTLE_MS = 6000;

function fieldAnswers(peers) {
  const rows = [row('hub', 'home-hub', 'running', { ipv4: '10.0.0.1' })];
  return {
    dashboard_summary: { ok: summary(rows) },
    list_networks: { ok: [network('home', rows)] },
    instance_detail: { ok: detail(peers) },
    list_instances: { ok: rows.map((r) => ({ id: r.id, status: { state: r.state } })) },
  };
}

// The play state of each running animation of the elements `sel` finds ('none' without one).
const playStates = (page, sel) => page.locator(sel).evaluateAll((els) => els.map((e) => e.getAnimations()[0]?.playState ?? 'none'));

async function expectStates(page, sel, state, count) {
  await page.waitForFunction(
    ([s, want, n]) => {
      const els = [...document.querySelectorAll(s)];
      return els.length === n && els.every((e) => (e.getAnimations()[0]?.playState ?? 'none') === want);
    },
    [sel, state, count],
  );
}

// Makes the page see its window lose or regain the focus, or hide and show again.
const setFocus = (page, on) =>
  page.evaluate((v) => {
    document.hasFocus = () => v;
    window.dispatchEvent(new Event(v ? 'focus' : 'blur'));
  }, on);
const setHidden = (page, on) =>
  page.evaluate((v) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, on);

describe('field links', () => {
  it('flow after they appear, rest on a still canvas, wake on a pointer move or a new link, never inactive or hidden', async () => {
    await runOnField(h, fieldAnswers([peer(2), peer(3)]), { waitForHub: true, clock: true }, async (p, page) => {
      const flow = '.f3-link-flow';
      await expectStates(page, flow, 'running', 2);
      // Polls with the same answers change nothing, so the canvas comes to rest.
      await page.clock.fastForward(SETTLE_MS + 500);
      await expectStates(page, flow, 'paused', 2);
      assert.equal(await page.locator('.f3-links').getAttribute('data-motion'), 'rest');
      await page.clock.fastForward(3 * SETTLE_MS);
      assert.deepEqual(await playStates(page, flow), ['paused', 'paused']);

      await page.mouse.move(300, 300);
      await page.mouse.move(320, 310);
      await expectStates(page, flow, 'running', 2);
      await page.clock.fastForward(SETTLE_MS + 500);
      await expectStates(page, flow, 'paused', 2);

      // A new device that is up wakes them.
      await p.setAnswer('instance_detail', { ok: detail([peer(2), peer(3), peer(4)]) });
      await page.clock.fastForward(2500);
      await expectStates(page, flow, 'running', 3);

      // An inactive window rests at once and pointer moves leave it so; focus brings the flow back.
      await setFocus(page, false);
      await expectStates(page, flow, 'paused', 3);
      await page.mouse.move(500, 400);
      await page.mouse.move(520, 420);
      assert.deepEqual(await playStates(page, flow), ['paused', 'paused', 'paused']);
      await setFocus(page, true);
      await expectStates(page, flow, 'running', 3);

      await setHidden(page, true);
      await expectStates(page, flow, 'paused', 3);
      await setHidden(page, false);
      await expectStates(page, flow, 'running', 3);
    });
  });

  it('reduced motion: no link moves, awake or not', async () => {
    await runOnField(h, fieldAnswers([peer(2), peer(3)]), { waitForHub: true }, async (p, page) => {
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.mouse.move(300, 300);
      await page.mouse.move(320, 310);
      await page.locator('.f3-links[data-motion="live"]').waitFor({ state: 'attached' });
      assert.deepEqual(await playStates(page, '.f3-link-flow'), ['none', 'none']);
    });
  });
});

describe('legacy health pulse', () => {
  it('pulses after the page shows it, rests until the pointer moves, and a hidden dashboard stands still', async () => {
    const w = world();
    const p = await openPage(h, { host: w.answers });
    const { page } = p;
    try {
      await page.clock.install();
      await page.setViewportSize({ width: 1366, height: 860 });
      await page.goto(`${h.url}#/legacy`);
      await page.locator('.icard .hdot.is-ok').waitFor();
      const dot = '.icard .hdot.is-ok';
      await expectStates(page, dot, 'running', 1);
      await page.clock.fastForward(SETTLE_MS + 500);
      await expectStates(page, dot, 'paused', 1);
      assert.equal(await page.locator('.legacy-app').getAttribute('data-motion'), 'rest');
      await page.mouse.move(600, 400);
      await page.mouse.move(610, 420);
      await expectStates(page, dot, 'running', 1);

      // Hidden, the dashboard's clock stands still (nothing is drawn again each second); shown, it reads the time again.
      const fresh = page.locator('.fresh');
      await setHidden(page, true);
      await expectStates(page, dot, 'paused', 1);
      const before = await fresh.textContent();
      await page.clock.fastForward(10000);
      assert.equal(await fresh.textContent(), before);
      await setHidden(page, false);
      await page.waitForFunction((t) => document.querySelector('.fresh').textContent !== t, before);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('lab spinners', () => {
  it('the component page turns its spinners after a change and nothing animates 10 s after it', async () => {
    const p = await openPage(h, { host: {} });
    const { page } = p;
    try {
      await page.clock.install();
      await page.setViewportSize({ width: 1360, height: 880 });
      await page.goto(`${h.url}#/lab/components`);
      const spin = '.v2-spinner';
      await page.locator(spin).first().waitFor();
      const count = await page.locator(spin).count();
      assert.ok(count >= 2, `${count} spinners`);
      await expectStates(page, spin, 'running', count);
      await page.clock.fastForward(10000);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      assert.equal(await page.locator('.ui-v2').getAttribute('data-motion'), 'rest');
      // A pointer move wakes them; they rest again after it.
      await page.mouse.move(600, 400);
      await page.mouse.move(610, 420);
      await expectStates(page, spin, 'running', count);
      await page.clock.fastForward(10000);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});
