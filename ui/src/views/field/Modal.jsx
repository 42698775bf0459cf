// The frame every dialog of the field screen shares: a dimmed backdrop, a
// container that holds the focus, Escape and backdrop presses routed to onClose.
import { useRef } from 'react';
import { useFocusTrap } from '../../focus/index.js';

/**
 * layer: "dialog" (centred), "sheet" (full-window workspace) or "drawer" (right side).
 * closable false keeps Escape and the backdrop from closing (a call is running).
 */
export function Modal({ open, onClose, closable = true, layer = 'dialog', className = '', label, labelledBy, initialFocusRef, children }) {
  const ref = useRef(null);
  useFocusTrap(ref, open, {
    initialFocusRef,
    onEscape: () => {
      if (closable) onClose?.();
    },
  });
  if (!open) return null;
  return (
    <div className={`f3-layer f3-layer-${layer}`}>
      <div
        className="f3-backdrop"
        aria-hidden="true"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget && closable) onClose?.();
        }}
      />
      <div
        ref={ref}
        className={className}
        role="dialog"
        aria-modal="true"
        aria-label={labelledBy ? undefined : label}
        aria-labelledby={labelledBy}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>
  );
}
