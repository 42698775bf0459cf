// The legacy interface's dialog frame: a backdrop that closes on a click, a focus
// trap of the shared stack, and Escape handed to the dialog.
import { useRef } from 'react';
import { useFocusTrap } from '../../focus/index.js';

export function Modal({ open = true, onClose, onEscape, className = '', labelledBy, wide = false, children, initialFocusRef }) {
  const box = useRef(null);
  useFocusTrap(box, open, { onEscape: onEscape ?? onClose, initialFocusRef });
  if (!open) return null;
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose?.();
      }}
    >
      <div
        ref={box}
        className={`modal ${wide ? 'modal-wide' : ''} ${className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>
  );
}

/** The dialog's title, any extra buttons, then "关闭" when the dialog can be closed there. */
export function ModalHead({ id, title, onClose, children }) {
  return (
    <div className="modal-head">
      <h2 id={id}>{title}</h2>
      {children}
      {onClose ? (
        <button type="button" className="btn btn-ghost btn-sm" onClick={onClose}>
          关闭
        </button>
      ) : null}
    </div>
  );
}
