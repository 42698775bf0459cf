import { useCallback, useEffect, useRef, useState } from 'react';

export const TOAST_MS = 2800;

/** One toast at a time: a newer one replaces the older at once; it hides 2800 ms after the last call. */
export function useToast() {
  const [toast, setToast] = useState(null);
  const counter = useRef(0);
  const timer = useRef(null);
  const notify = useCallback((message, tone = 'info') => {
    counter.current += 1;
    setToast({ id: counter.current, message, tone });
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setToast(null), TOAST_MS);
  }, []);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return { toast, notify };
}

export function Toast({ toast }) {
  if (!toast) return null;
  const error = toast.tone === 'error';
  return (
    <div
      key={toast.id}
      className={`f3-toast is-${toast.tone}`}
      role={error ? 'alert' : 'status'}
      data-tone={toast.tone}
    >
      {toast.message}
    </div>
  );
}
