// The refused fields of one form: which are marked and with what sentence, and the
// focus moved to the first once the page shows it (a folded section or another wizard
// step may have to be drawn first, so the focus waits for the control to exist).
import { useEffect, useState } from 'react';

const FOCUS_TRIES = 10;

export function useFieldProblems(rootRef) {
  const [problems, setProblems] = useState({});
  const [focusWanted, setFocusWanted] = useState(null);

  useEffect(() => {
    if (!focusWanted) return;
    const el = rootRef.current?.querySelector(`[data-field="${focusWanted.key}"]`);
    if (el) {
      el.focus();
      el.scrollIntoView?.({ block: 'nearest' });
      setFocusWanted(null);
    } else if (focusWanted.tries < FOCUS_TRIES) {
      const t = window.setTimeout(() => setFocusWanted((w) => (w === focusWanted ? { ...w, tries: w.tries + 1 } : w)), 30);
      return () => window.clearTimeout(t);
    } else {
      setFocusWanted(null);
    }
    return undefined;
  }, [focusWanted, rootRef]);

  /** Marks the fields of [[key, text]] (replacing earlier marks) and focuses the first. */
  const show = (list) => {
    setProblems(Object.fromEntries(list));
    if (list.length > 0) setFocusWanted({ key: list[0][0], tries: 0 });
  };
  /** Takes the marks off the keys given (an edited field is judged again on the next save). */
  const clear = (...keys) =>
    setProblems((p) => {
      if (!keys.some((k) => Object.hasOwn(p, k))) return p;
      const next = { ...p };
      for (const k of keys) delete next[k];
      return next;
    });
  const reset = () => {
    setProblems({});
    setFocusWanted(null);
  };
  /** The attributes of the control of a key. */
  const attrs = (key) => ({ 'data-field': key, 'aria-invalid': problems[key] ? 'true' : undefined });
  return { problems, show, clear, reset, attrs };
}
