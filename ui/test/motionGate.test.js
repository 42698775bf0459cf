import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SETTLE_MS, createMotionGate } from '../src/theme/motion.js';

function setup({ focused = true, visibility = 'visible' } = {}) {
  const doc = new EventTarget();
  doc.visibilityState = visibility;
  let hasFocus = focused;
  doc.hasFocus = () => hasFocus;
  const win = new EventTarget();
  const gate = createMotionGate({ doc, win, timers: globalThis, now: () => Date.now() });
  const seen = [];
  const stop = gate.subscribe((live) => seen.push(live));
  const set = {
    hidden(on) {
      doc.visibilityState = on ? 'hidden' : 'visible';
      doc.dispatchEvent(new Event('visibilitychange'));
    },
    focus(on) {
      hasFocus = on;
      win.dispatchEvent(new Event(on ? 'focus' : 'blur'));
    },
  };
  return { gate, seen, stop, set };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('motion gate', () => {
  it('moves for the settle time after a wake, each wake moving the end, then rests with no timer left', () => {
    const { gate, seen } = setup();
    expect(gate.isLive()).toBe(false);
    gate.wake();
    expect(seen).toEqual([true]);
    vi.advanceTimersByTime(SETTLE_MS - 1000);
    gate.wake(); // a pointer move or a new change
    vi.advanceTimersByTime(SETTLE_MS - 1);
    expect(gate.isLive()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([true, false]);
    // Resting costs nothing: no timer waits, however long nothing happens.
    expect(gate.pending()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['hidden', (s) => s.hidden(true), (s) => s.hidden(false)],
    ['inactive', (s) => s.focus(false), (s) => s.focus(true)],
  ])('rests at once while the window is %s, ignores wakes then, and moves again when it comes back', (_, leave, back) => {
    const s = setup();
    s.gate.wake();
    leave(s.set);
    expect(s.seen).toEqual([true, false]);
    s.gate.wake();
    expect(s.gate.isLive()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    back(s.set);
    expect(s.seen).toEqual([true, false, true]);
    vi.advanceTimersByTime(SETTLE_MS);
    expect(s.seen).toEqual([true, false, true, false]);
  });

  it('a window that starts inactive stays at rest until it is focused', () => {
    const s = setup({ focused: false });
    s.gate.wake();
    expect(s.gate.isLive()).toBe(false);
    s.set.focus(true);
    expect(s.gate.isLive()).toBe(true);
  });

  it('the last unsubscribe drops the listeners and the timer', () => {
    const s = setup();
    s.gate.wake();
    s.stop();
    expect(vi.getTimerCount()).toBe(0);
    expect(s.gate.isLive()).toBe(false);
    s.set.focus(false);
    s.set.focus(true);
    expect(s.seen).toEqual([true]);
  });
});
