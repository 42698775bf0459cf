// Toast stack of the design lab: push and dismiss through useToast.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Icon } from './Icon.jsx';
import { Button, IconButton } from './primitives.jsx';
import { useLabRoot } from './labRoot.js';

const ToastContext = createContext(null);
const ICONS = { info: 'bell', success: 'check', warning: 'alert', error: 'alert' };

/** How long a toast stays: its own duration, else until closed for errors and 4 s for the rest. */
export function toastDuration(toast) {
  if (typeof toast.duration === 'number') return toast.duration;
  return toast.tone === 'error' ? null : 4000;
}

export function ToastProvider({ children }) {
  const [toasts, setToasts] = useState([]);
  const nextId = useRef(1);
  const timers = useRef(new Set());
  const dismiss = useCallback((id) => setToasts((list) => list.filter((t) => t.id !== id)), []);
  const push = useCallback(
    (toast) => {
      const id = nextId.current++;
      const t = { tone: 'info', ...toast, id };
      setToasts((list) => [...list, t]);
      const ms = toastDuration(t);
      if (ms != null) {
        // Runs on even when the toast was closed by hand; then it finds nothing.
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          dismiss(id);
        }, ms);
        timers.current.add(timer);
      }
      return id;
    },
    [dismiss],
  );
  useEffect(() => {
    const all = timers.current;
    return () => all.forEach(clearTimeout);
  }, []);
  const value = useMemo(() => ({ push, dismiss }), [push, dismiss]);
  return (
    <ToastContext.Provider value={value}>
      {children}
      <ToastStack toasts={toasts} dismiss={dismiss} />
    </ToastContext.Provider>
  );
}

export function useToast() {
  const ctx = useContext(ToastContext);
  if (!ctx) throw new Error('useToast 必须在 ToastProvider 内使用');
  return ctx;
}

function ToastStack({ toasts, dismiss }) {
  const root = useLabRoot();
  if (!root) return null;
  return createPortal(
    <div className="v2-toasts">
      {toasts.map((t) => (
        <div key={t.id} className={`v2-toast v2-toast--${t.tone}`} role={t.tone === 'error' ? 'alert' : 'status'}>
          <span className="v2-toast-icon">
            <Icon name={ICONS[t.tone] ?? 'bell'} size={16} />
          </span>
          <div className="v2-toast-text">
            <div className="v2-toast-title">{t.title}</div>
            {t.description ? <div className="v2-toast-desc">{t.description}</div> : null}
            {t.action ? (
              <Button
                size="sm"
                variant="ghost"
                className="v2-toast-action"
                onClick={() => {
                  t.action.onClick();
                  dismiss(t.id);
                }}
              >
                {t.action.label}
              </Button>
            ) : null}
          </div>
          <IconButton icon="x" label="关闭通知" size="sm" onClick={() => dismiss(t.id)} />
        </div>
      ))}
    </div>,
    root,
  );
}
