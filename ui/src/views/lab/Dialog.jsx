// Dialogs and drawers of the design lab, drawn into the lab's root so they take its theme.
import { useEffect, useId, useRef } from 'react';
import { createPortal } from 'react-dom';
import { useFocusTrap } from '../../focus/index.js';
import { useLabRoot } from './labRoot.js';
import { Button, IconButton, cx } from './primitives.jsx';

// Every open dialog holds the page still; the first one to open remembers the old setting.
let holds = 0;
let savedOverflow = '';
function useScrollLock(open) {
  useEffect(() => {
    if (!open) return undefined;
    if (holds++ === 0) {
      savedOverflow = document.body.style.overflow;
      document.body.style.overflow = 'hidden';
    }
    return () => {
      if (--holds === 0) document.body.style.overflow = savedOverflow;
    };
  }, [open]);
}

export function Dialog({ open, onClose, title, description, children, footer, size = 'md', variant, dismissible = true, initialFocusRef, className, label }) {
  const root = useLabRoot();
  const ref = useRef(null);
  const id = useId();
  useScrollLock(open);
  useFocusTrap(ref, open, { initialFocusRef, onEscape: () => dismissible && onClose?.() });
  if (!open || !root) return null;
  const drawer = variant === 'drawer';
  const bare = variant === 'bare';
  const onOverlay = (e) => {
    if (e.target === e.currentTarget && dismissible) onClose?.();
  };
  return createPortal(
    <div className={cx('v2-overlay', drawer && 'v2-overlay--drawer')} onMouseDown={onOverlay}>
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={bare ? undefined : `${id}-t`}
        aria-label={bare ? label : undefined}
        aria-describedby={description ? `${id}-d` : undefined}
        tabIndex={-1}
        className={cx('v2-dialog', `v2-dialog--${size}`, drawer && 'v2-dialog--drawer', bare && 'v2-dialog--bare', className)}
      >
        {bare ? (
          children
        ) : (
          <>
            <header className="v2-dialog-head">
              <div>
                <h2 className="v2-dialog-title" id={`${id}-t`}>
                  {title}
                </h2>
                {description ? (
                  <p className="v2-dialog-desc" id={`${id}-d`}>
                    {description}
                  </p>
                ) : null}
              </div>
              {dismissible ? <IconButton icon="x" label="关闭" size="sm" onClick={onClose} /> : null}
            </header>
            <div className="v2-dialog-body">{children}</div>
            {footer ? <footer className="v2-dialog-foot">{footer}</footer> : null}
          </>
        )}
      </div>
    </div>,
    root,
  );
}

export function ConfirmDialog({ open, title, description, confirmLabel = '确认', cancelLabel = '取消', tone = 'danger', busy = false, onConfirm, onCancel }) {
  const cancelRef = useRef(null);
  return (
    <Dialog
      open={open}
      onClose={onCancel}
      title={title}
      description={description}
      size="sm"
      dismissible={!busy}
      initialFocusRef={cancelRef}
      footer={
        <>
          <Button ref={cancelRef} onClick={onCancel} disabled={busy}>
            {cancelLabel}
          </Button>
          <Button variant={tone === 'primary' ? 'primary' : 'danger'} loading={busy} onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </>
      }
    />
  );
}
