// The page's own confirmation question, in place of the web engine's dialog (which
// has its own title and English buttons): `ask` resolves true when the user confirms.
// Each interface draws the question in its own dialog; one question at a time, a
// later one answering an earlier one with "no".
import { createContext, useCallback, useContext, useEffect, useRef, useState } from 'react';

const ConfirmContext = createContext(null);
const PendingContext = createContext(null);

/** Holds the open question; `ConfirmOutlet` draws it where the interface's styles apply. */
export function ConfirmProvider({ children }) {
  const [pending, setPending] = useState(null);
  const pendingRef = useRef(null);

  const settle = useCallback((answer) => {
    const p = pendingRef.current;
    pendingRef.current = null;
    setPending(null);
    p?.resolve(answer);
  }, []);

  const ask = useCallback(
    (question) =>
      new Promise((resolve) => {
        pendingRef.current?.resolve(false);
        const next = { question: { cancelLabel: '取消', confirmLabel: '确定', danger: false, ...question }, resolve };
        pendingRef.current = next;
        setPending(next);
      }),
    [],
  );

  // A page that goes away answers "no".
  useEffect(() => () => pendingRef.current?.resolve(false), []);

  return (
    <ConfirmContext.Provider value={ask}>
      <PendingContext.Provider value={pending ? { question: pending.question, onAnswer: settle } : null}>{children}</PendingContext.Provider>
    </ConfirmContext.Provider>
  );
}

/**
 * The open question in the interface's dialog, which gets { question, onAnswer(bool) };
 * question: { title, body?, confirmLabel, cancelLabel, danger }.
 */
export function ConfirmOutlet({ dialog: Dialog }) {
  const pending = useContext(PendingContext);
  return pending ? <Dialog question={pending.question} onAnswer={pending.onAnswer} /> : null;
}

/** The `ask` of the nearest provider; outside one every question is answered "no". */
export function useConfirm() {
  return useContext(ConfirmContext) ?? noProvider;
}

const noProvider = () => Promise.resolve(false);
