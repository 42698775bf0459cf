import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { readStored } from '../src/theme/themePref.js';

const THEME_INIT = readFileSync(join(import.meta.dirname, '..', 'public', 'theme-init.js'), 'utf8');

function storage(entries, broken = false) {
  return {
    getItem(k) {
      if (broken) throw new Error('SecurityError');
      return Object.hasOwn(entries, k) ? entries[k] : null;
    },
  };
}

function runThemeInit(store) {
  const attrs = {};
  const documentElement = { setAttribute: (k, v) => (attrs[k] = v) };
  runInNewContext(THEME_INIT, { window: { localStorage: store }, document: { documentElement } });
  return attrs['data-theme'] ?? null;
}

describe('stored theme preference', () => {
  it.each([
    [{ 'quorbel.theme': 'dark' }, false, 'dark'],
    [{ 'quorbel.theme': 'light', 'quorbel-theme': 'dark' }, false, 'light'],
    [{ 'quorbel-theme': 'light' }, false, 'light'],
    [{ 'quorbel.theme': 'Dark' }, false, 'system'],
    [{ 'quorbel.theme': 'Dark', 'quorbel-theme': 'dark' }, false, 'system'],
    [{ 'quorbel.theme': 'system', 'quorbel-theme': 'dark' }, false, 'system'],
    [{ 'quorbel.theme': '' , 'quorbel-theme': 'dark' }, false, 'system'],
    [{}, false, 'system'],
    [{ 'quorbel.theme': 'dark' }, true, 'system'],
  ])('%j (storage broken: %s) reads as %s, and the pre-paint script agrees', (entries, broken, want) => {
    const store = storage(entries, broken);
    expect(readStored(store)).toBe(want);
    expect(runThemeInit(store)).toBe(want === 'system' ? null : want);
  });
});
