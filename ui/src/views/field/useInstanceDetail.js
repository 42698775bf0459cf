import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';

export const DETAIL_PERIOD_MS = 1500;

const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

/**
 * Polls one instance's detail: once at once, then every 1500 ms while `poll`, and
 * whenever the page becomes visible. Answers for an older id or flag are dropped.
 */
export function useInstanceDetail(id, poll) {
  const [state, setState] = useState({ detail: null, error: null });
  // Bumped whenever the id or the flag changes, and at unmount, so stale answers can be told apart.
  const epochRef = useRef(0);
  const idRef = useRef(id);
  idRef.current = id;

  const fetchOnce = useCallback(() => {
    const target = idRef.current;
    if (!target) return Promise.resolve();
    const epoch = epochRef.current;
    return api.detail(target).then(
      (detail) => {
        if (epochRef.current === epoch) setState({ detail, error: null });
      },
      (error) => {
        if (epochRef.current === epoch) setState((s) => ({ detail: s.detail, error }));
      },
    );
  }, []);

  useEffect(() => {
    epochRef.current += 1;
    setState({ detail: null, error: null });
    if (!id) return undefined;
    const tick = () => {
      if (!hidden()) fetchOnce();
    };
    tick();
    const timer = poll ? window.setInterval(tick, DETAIL_PERIOD_MS) : null;
    const onVisible = () => {
      if (!hidden()) fetchOnce();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      epochRef.current += 1;
      if (timer !== null) window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [id, poll, fetchOnce]);

  const refresh = useCallback(() => {
    if (!idRef.current) {
      setState({ detail: null, error: null });
      return Promise.resolve();
    }
    return fetchOnce();
  }, [fetchOnce]);

  return { detail: state.detail, error: state.error, refresh };
}
