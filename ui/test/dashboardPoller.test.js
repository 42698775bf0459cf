import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDashboardPoller } from '../src/theme/dashboardPoller.js';

function summary(at, rows) {
  const totals = rows.reduce((t, r) => ({ tx_bps: t.tx_bps + r.tx, rx_bps: t.rx_bps + r.rx }), { tx_bps: 0, rx_bps: 0 });
  return {
    generated_at_ms: at,
    totals,
    instances: rows.map((r) => ({ id: r.id, state: r.state ?? 'running', rate: { tx_bps: r.tx, rx_bps: r.rx } })),
  };
}

function setup({ answer } = {}) {
  const calls = [];
  let eventHandler = null;
  const doc = new EventTarget();
  doc.visibilityState = 'visible';
  const pending = [];
  const fetchSummary = vi.fn((fast) => {
    calls.push(fast);
    if (answer) return answer(fast, calls.length);
    return new Promise((resolve, reject) => pending.push({ resolve, reject }));
  });
  const unsubscribe = vi.fn();
  const poller = createDashboardPoller({
    fetchSummary,
    subscribe: (h) => {
      eventHandler = h;
      return unsubscribe;
    },
    doc,
    timers: globalThis,
  });
  return { poller, calls, doc, pending, unsubscribe, fire: (e) => eventHandler(e) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('dashboard polling', () => {
  it('polls fast at once without history, then every 2 s with history', async () => {
    let n = 0;
    const t = setup({ answer: () => Promise.resolve(summary(++n, [{ id: 'a', tx: n, rx: 2 * n }])) });
    t.poller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.calls).toEqual([true]);
    expect(t.poller.getState().view.generated_at_ms).toBe(1);
    expect(t.poller.getState().history).toEqual([]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.calls).toEqual([true, false]);
    expect(t.poller.getState().history).toEqual([{ at: 2, tx: 2, rx: 4 }]);
    expect(t.poller.getState().series).toEqual({ a: [{ at: 2, tx: 2, rx: 4 }] });
    t.poller.stop();
  });

  it('keeps 60 points and drops the series of instances that stop or vanish', async () => {
    let n = 0;
    const t = setup({
      answer: () => {
        n += 1;
        const rows = [{ id: 'a', tx: 1, rx: 1 }];
        if (n < 70) rows.push({ id: 'b', tx: 1, rx: 1, state: n === 66 ? 'stopped' : 'running' });
        return Promise.resolve(summary(n, rows));
      },
    });
    t.poller.start();
    await vi.advanceTimersByTimeAsync(2000 * 64);
    let s = t.poller.getState();
    expect(s.history).toHaveLength(60);
    expect(s.history[59].at).toBe(65);
    expect(s.series.b).toHaveLength(60);
    await vi.advanceTimersByTimeAsync(2000); // b stopped
    expect(t.poller.getState().series.b).toBeUndefined();
    await vi.advanceTimersByTimeAsync(2000); // b runs again: starts empty
    expect(t.poller.getState().series.b).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2000 * 4); // b gone from the answer
    s = t.poller.getState();
    expect(Object.keys(s.series)).toEqual(['a']);
    t.poller.stop();
  });

  it('runs one poll at a time: a burst of instance events during a poll starts nothing', async () => {
    const t = setup();
    t.poller.start();
    expect(t.calls).toEqual([true]);
    for (let i = 0; i < 10; i += 1) t.fire({ kind: 'instance' });
    await vi.advanceTimersByTimeAsync(2000);
    t.poller.poll(false);
    expect(t.calls).toEqual([true]);
    t.pending[0].resolve(summary(1, []));
    await vi.advanceTimersByTimeAsync(0);
    t.fire({ kind: 'metrics' });
    expect(t.calls).toEqual([true]);
    t.fire({ kind: 'instance' });
    expect(t.calls).toEqual([true, false]);
    t.poller.stop();
  });

  it('keeps the last figures on a failure and clears the error on the next answer', async () => {
    const t = setup();
    t.poller.start();
    t.pending[0].resolve(summary(1, [{ id: 'a', tx: 5, rx: 5 }]));
    await vi.advanceTimersByTimeAsync(2000);
    const refusal = { code: 'B1900', message: '内部错误' };
    t.pending[1].reject(refusal);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.poller.getState()).toMatchObject({ error: refusal, view: { generated_at_ms: 1 } });
    await vi.advanceTimersByTimeAsync(2000);
    t.pending[2].resolve(summary(3, []));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.poller.getState().error).toBeNull();
    t.poller.stop();
  });

  it('skips timed polls while hidden and polls at once when shown again', async () => {
    const t = setup({ answer: () => Promise.resolve(summary(1, [])) });
    t.poller.start();
    await vi.advanceTimersByTimeAsync(0);
    t.doc.visibilityState = 'hidden';
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.calls).toEqual([true]);
    t.doc.visibilityState = 'visible';
    t.doc.dispatchEvent(new Event('visibilitychange'));
    expect(t.calls).toEqual([true, false]);
    t.poller.stop();
    expect(t.unsubscribe).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    t.doc.dispatchEvent(new Event('visibilitychange'));
    expect(t.calls).toEqual([true, false]);
  });
});
