// The dashboard poll loop without React: one fast poll at once, then a normal poll
// every 2000 ms while the document is visible, at most one poll in flight, and the
// last 60 throughput points overall and per running instance.

export const POLL_PERIOD_MS = 2000;
export const HISTORY_POINTS = 60;

function pointOf(at, rate) {
  return { at, tx: rate?.tx_bps ?? 0, rx: rate?.rx_bps ?? 0 };
}

function keepLast(list, n) {
  return list.length > n ? list.slice(list.length - n) : list;
}

/** Applies one summary to the history and series; pure. */
export function advanceHistory(state, summary) {
  const at = summary.generated_at_ms;
  const history = keepLast([...state.history, pointOf(at, summary.totals)], HISTORY_POINTS);
  const series = {};
  for (const row of summary.instances ?? []) {
    if (row.state !== 'running') continue;
    series[row.id] = keepLast([...(state.series[row.id] ?? []), pointOf(at, row.rate)], HISTORY_POINTS);
  }
  return { history, series };
}

/**
 * deps: fetchSummary(fast) → promise, subscribe(handler) → unsubscribe,
 * doc (visibilityState and add/removeEventListener), timers, onChange(state).
 */
export function createDashboardPoller(deps) {
  const timers = deps.timers ?? globalThis;
  let state = { view: null, history: [], series: {}, error: null };
  let inFlight = false;
  let running = false;
  let timer = null;
  let unsubscribe = null;

  const emit = () => deps.onChange?.(state);
  const hidden = () => deps.doc?.visibilityState === 'hidden';

  async function poll(fast = false) {
    if (inFlight) return;
    inFlight = true;
    try {
      const summary = await deps.fetchSummary(fast);
      state = { ...state, view: summary, error: null, ...(fast ? {} : advanceHistory(state, summary)) };
    } catch (err) {
      state = { ...state, error: err };
    } finally {
      inFlight = false;
    }
    emit();
  }

  const onVisibility = () => {
    if (!hidden()) poll(false);
  };

  function start() {
    if (running) return;
    running = true;
    poll(true);
    timer = timers.setInterval(() => {
      if (!hidden()) poll(false);
    }, POLL_PERIOD_MS);
    deps.doc?.addEventListener('visibilitychange', onVisibility);
    unsubscribe = deps.subscribe?.((event) => {
      if (event && event.kind === 'instance') poll(false);
    });
  }

  function stop() {
    if (!running) return;
    running = false;
    timers.clearInterval(timer);
    timer = null;
    deps.doc?.removeEventListener('visibilitychange', onVisibility);
    if (unsubscribe) unsubscribe();
    unsubscribe = null;
  }

  return { start, stop, poll, getState: () => state };
}
