import { useEffect, useRef, useState } from 'react';
import { api } from './api.js';
import { subscribe } from './backend.js';
import { createDashboardPoller } from './dashboardPoller.js';

/** Keeps the dashboard summary fresh while `enabled`; {view, history, series, error, refresh}. */
export function useDashboard(enabled) {
  const pollerRef = useRef(null);
  const [state, setState] = useState({ view: null, history: [], series: {}, error: null });

  if (pollerRef.current === null) {
    pollerRef.current = createDashboardPoller({
      fetchSummary: (fast) => api.dashboard(fast),
      subscribe: (handler) => subscribe((b) => b.listen, handler),
      doc: typeof document !== 'undefined' ? document : null,
      timers: {
        setInterval: (fn, ms) => window.setInterval(fn, ms),
        clearInterval: (id) => window.clearInterval(id),
      },
      onChange: (s) => setState(s),
    });
  }

  useEffect(() => {
    if (!enabled) return undefined;
    const poller = pollerRef.current;
    poller.start();
    return () => poller.stop();
  }, [enabled]);

  return { ...state, refresh: () => pollerRef.current.poll(false) };
}
