// Reachability of an address book's entries: one probe at once and then every 20 s
// while the book is shown; a new list starts probing anew. Failures keep the last results.
import { useEffect, useState } from 'react';
import { api } from '../../theme/index.js';

export const PROBE_PERIOD_MS = 20000;

export function useProbe(targets, { clearWhenEmpty }) {
  const [results, setResults] = useState({});
  const key = JSON.stringify(targets);
  useEffect(() => {
    const list = JSON.parse(key);
    if (list.length === 0) {
      if (clearWhenEmpty) setResults({});
      return undefined;
    }
    let live = true;
    const probe = () =>
      api.probeEndpoints(list).then(
        (answers) => {
          if (!live || !Array.isArray(answers)) return;
          setResults((old) => {
            const next = { ...old };
            for (const a of answers) next[a.id] = { ok: Boolean(a.ok), latency: a.latency_ms };
            return next;
          });
        },
        () => {},
      );
    probe();
    const timer = window.setInterval(probe, PROBE_PERIOD_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [key, clearWhenEmpty]);
  return results;
}
