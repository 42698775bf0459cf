// When the endless decorations of both interfaces (the field's flowing links, the legacy
// health pulses and topology edges) may move. A moving decoration makes the renderer paint
// every frame, which on a software renderer costs whole cores for a screen nobody watches.
// So they move only for a few seconds after something wakes them (what they show changed,
// the pointer moved over them, the window came back) and never while the window is
// inactive or hidden; otherwise they rest, paused where they are. Reduced motion is the
// style sheets' own rule and stays as it is.

export const SETTLE_MS = 6000;

/**
 * deps: doc (visibilityState, hasFocus, add/removeEventListener), win (add/removeEventListener
 * for focus and blur), now() in ms, timers (setTimeout/clearTimeout), settleMs.
 * Returns { wake, isLive, subscribe(fn) → unsubscribe }; fn gets each change of isLive().
 */
export function createMotionGate(deps) {
  const { doc, win } = deps;
  const timers = deps.timers ?? globalThis;
  const now = deps.now ?? (() => Date.now());
  const settleMs = deps.settleMs ?? SETTLE_MS;
  const listeners = new Set();
  let until = 0;
  let timer = null;
  let live = false;

  const visible = () => doc?.visibilityState !== 'hidden';
  const focused = () => (doc?.hasFocus ? doc.hasFocus() : true);
  const watching = () => visible() && focused();

  function evaluate() {
    const next = watching() && now() < until;
    if (next && timer === null) {
      // One timer to the end of the wake; a wake while it runs only moves `until`.
      timer = timers.setTimeout(() => {
        timer = null;
        evaluate();
      }, Math.max(0, until - now()));
    }
    if (!next && timer !== null) {
      timers.clearTimeout(timer);
      timer = null;
    }
    if (next !== live) {
      live = next;
      for (const fn of [...listeners]) fn(live);
    }
  }

  function wake() {
    until = now() + settleMs;
    evaluate();
  }

  // Coming back to the window is a change for whoever looks at it.
  const onFocus = () => wake();
  const onBlur = () => evaluate();
  const onVisibility = () => (visible() ? wake() : evaluate());

  function attach(on) {
    const method = on ? 'addEventListener' : 'removeEventListener';
    win?.[method]?.('focus', onFocus);
    win?.[method]?.('blur', onBlur);
    doc?.[method]?.('visibilitychange', onVisibility);
  }

  function subscribe(fn) {
    if (listeners.size === 0) attach(true);
    listeners.add(fn);
    return () => {
      if (!listeners.delete(fn) || listeners.size > 0) return;
      attach(false);
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
      until = 0;
      live = false;
    };
  }

  return { wake, subscribe, isLive: () => live, pending: () => timer !== null };
}

let shared = null;

/** The page's one gate, so every decoration moves and rests together. */
export function pageMotionGate() {
  if (shared === null) {
    shared = createMotionGate({
      doc: typeof document !== 'undefined' ? document : null,
      win: typeof window !== 'undefined' ? window : null,
      timers: {
        setTimeout: (fn, ms) => window.setTimeout(fn, ms),
        clearTimeout: (id) => window.clearTimeout(id),
      },
      now: () => Date.now(),
    });
  }
  return shared;
}
