// The colour theme preference shared by the two working interfaces. The reading
// rule must stay identical to public/theme-init.js, which applies it before paint.
import { useEffect, useState } from 'react';

export const THEME_KEY = 'quorbel.theme';
export const LEGACY_THEME_KEY = 'quorbel-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

/** The stored preference: light, dark or system. */
export function readStored(storage) {
  try {
    const s = storage ?? window.localStorage;
    let v = s.getItem(THEME_KEY);
    if (v === null) v = s.getItem(LEGACY_THEME_KEY);
    return v === 'light' || v === 'dark' || v === 'system' ? v : 'system';
  } catch {
    return 'system';
  }
}

function darkQuery() {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

export function systemPrefersDark() {
  const q = darkQuery();
  return Boolean(q && q.matches);
}

let windowModule = null;

/** Puts the preference on the root element, then asks the window to follow it. */
export function applyTheme(pref) {
  const root = document.documentElement;
  if (pref === 'light' || pref === 'dark') root.setAttribute('data-theme', pref);
  else root.removeAttribute('data-theme');
  if (!windowModule) windowModule = import('./host/window.js');
  return windowModule
    .then((w) => w.setTheme(pref === 'light' || pref === 'dark' ? pref : null))
    .catch(() => {});
}

/** {pref, resolved, setPref}; called once at the root of a working interface. */
export function useTheme() {
  const [pref, setPrefState] = useState(() => readStored());
  const [sysDark, setSysDark] = useState(() => systemPrefersDark());

  useEffect(() => {
    applyTheme(pref);
  }, [pref]);

  useEffect(() => {
    if (pref !== 'system') return undefined;
    const q = darkQuery();
    if (!q) return undefined;
    const onChange = () => setSysDark(q.matches);
    setSysDark(q.matches);
    q.addEventListener('change', onChange);
    return () => q.removeEventListener('change', onChange);
  }, [pref]);

  const setPref = (next) => {
    setPrefState(next);
    try {
      window.localStorage.setItem(THEME_KEY, next);
    } catch {
      /* storage unavailable: the preference holds for this page only */
    }
  };

  const resolved = pref === 'system' ? (sysDark ? 'dark' : 'light') : pref;
  return { pref, resolved, setPref };
}
