// Reachability of an address book's entries: one probe at once and then every 20 s
// while the book is shown; a new list starts probing anew. Failures keep the last results.
import { useEffect, useState } from 'react';
import { startProbing } from '../../theme/probeLoop.js';

export function useProbe(targets, { clearWhenEmpty }) {
  const [results, setResults] = useState({});
  const key = JSON.stringify(targets);
  useEffect(() => {
    const list = JSON.parse(key);
    if (list.length === 0) {
      if (clearWhenEmpty) setResults({});
      return undefined;
    }
    return startProbing(list, (answers) =>
      setResults((old) => {
        const next = { ...old };
        for (const a of answers) next[a.id] = { ok: Boolean(a.ok), latency: a.latency_ms };
        return next;
      }),
    );
  }, [key, clearWhenEmpty]);
  return results;
}
