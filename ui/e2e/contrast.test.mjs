// Text against what is behind it meets WCAG AA (4.5:1, large text 3:1) in both themes: the
// primary buttons and every small label of the main screens.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness } from './harness.mjs';

const h = useHarness();

// In the page: every visible text of an enabled element whose contrast with its background
// falls short, and how many primary buttons were looked at. Backgrounds are blended up the
// ancestors; text over an image or gradient is left out.
function shortfalls() {
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const lum = ({ r, g, b }) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const over = (top, under) => ({ r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a), b: top.b * top.a + under.b * (1 - top.a), a: 1 });
  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.backgroundImage !== 'none') return null;
      const c = parse(cs.backgroundColor);
      if (c && c.a > 0) {
        layers.push(c);
        if (c.a >= 1) break;
      }
    }
    return layers.reverse().reduce((base, l) => over(l, base), { r: 255, g: 255, b: 255, a: 1 });
  };
  const short = [];
  let primaries = 0;
  for (const el of document.querySelectorAll('body *')) {
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) || el.closest(':disabled, [aria-disabled="true"]')) continue;
    if (![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
    const bg = background(el);
    if (!bg) continue;
    const cs = getComputedStyle(el);
    const fg = parse(cs.color);
    const [hi, lo] = [lum(over(fg, bg)), lum(bg)].sort((a, b) => b - a);
    const ratio = (hi + 0.05) / (lo + 0.05);
    const px = parseFloat(cs.fontSize);
    const large = px >= 24 || (px >= 18.66 && Number(cs.fontWeight) >= 700);
    if (el.closest('.f3-btn-primary, .btn-primary, .v2-btn--primary')) primaries += 1;
    if (ratio < (large ? 3 : 4.5)) short.push(`${el.textContent.trim().slice(0, 24)} (${px} px, ${ratio.toFixed(2)}:1)`);
  }
  return { short, primaries };
}

const SCREENS = [
  ['field view', '#/'],
  ['legacy dashboard', '#/legacy'],
  ['lab components', '#/lab/components'],
];

describe('contrast', () => {
  for (const scheme of ['light', 'dark']) {
    for (const [name, hash] of SCREENS) {
      it(`${name}, ${scheme}: primary buttons and small labels meet 4.5:1`, async () => {
        const p = await openPage(h, { colorScheme: scheme, storage: { 'quorbel.theme': 'system' } });
        const { page } = p;
        try {
          await page.setViewportSize({ width: 1360, height: 880 });
          await page.goto(`${h.url}${hash}`);
          await page.waitForSelector('.f3-btn-primary, .btn-primary, .v2-btn--primary');
          // Past the entrance animations.
          await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
          await page.waitForTimeout(300);
          const { short, primaries } = await page.evaluate(shortfalls);
          assert.ok(primaries > 0, 'a primary button was looked at');
          assert.deepEqual(short, []);
        } finally {
          await p.close();
        }
      });
    }
  }
});
