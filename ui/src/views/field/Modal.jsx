// The frame every dialog of the field screen shares: a dimmed backdrop, a
// container that holds the focus, Escape and backdrop presses routed to onClose;
// and the head and error line the dialogs have in common.
import { useRef } from 'react';
import { useFocusTrap } from '../../focus/index.js';
import { Icon } from './Icons.jsx';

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

function HeadText({ eyebrow, danger = false, titleId, title, sub }) {
  return (
    <div>
      {eyebrow ? <div className={`f3-eyebrow${danger ? ' is-danger' : ''}`}>{eyebrow}</div> : null}
      <h2 id={titleId}>{title}</h2>
      <p className="f3-sub">{sub}</p>
    </div>
  );
}

function CloseButton({ label, closeRef, disabled, onClose }) {
  return (
    <button type="button" ref={closeRef} className="f3-icon-btn" aria-label={label} disabled={disabled} onClick={onClose}>
      <Icon name="close" />
    </button>
  );
}

/** The dialog's eyebrow (optional), title, subtitle and close button. */
export function ModalHead({ closeLabel = '关闭', closeRef, closeDisabled, onClose, ...text }) {
  return (
    <header className="f3-modal-head">
      <HeadText {...text} />
      <CloseButton label={closeLabel} closeRef={closeRef} disabled={closeDisabled} onClose={onClose} />
    </header>
  );
}

/** A workspace's head: the same texts, then its tools (if any) beside the close button. */
export function WorkspaceHead({ closeLabel, closeRef, onClose, children, ...text }) {
  const close = <CloseButton label={closeLabel} closeRef={closeRef} onClose={onClose} />;
  return (
    <header className="f3-ws-head">
      <HeadText {...text} />
      {children ? (
        <div className="f3-ws-tools">
          {children}
          {close}
        </div>
      ) : (
        close
      )}
    </header>
  );
}

/** A failure, announced as an alert; nothing without one. */
export function ErrorAlert({ error }) {
  return error ? (
    <p className="f3-callout is-error" role="alert">
      {error}
    </p>
  ) : null;
}
