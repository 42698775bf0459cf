// The pieces the member, service and rule books share (the entry dialog and the
// loading and empty states of the list), and the labelled field every form uses.
import { Modal, ModalHead } from './Modal.jsx';

/** A label over its control. */
export function Field({ label, children }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
    </label>
  );
}

/** The dialog that adds or edits one entry: its fields, then save and cancel. */
/** A book's form in a dialog; `reason` says why its save is disabled. */
export function BookFormDialog({ titleId, title, initialFocusRef, saving, canSave, onSave, onClose, reason, children }) {
  const why = !saving && !canSave && reason ? reason : null;
  return (
    <Modal onClose={onClose} labelledBy={titleId} initialFocusRef={initialFocusRef}>
      <ModalHead id={titleId} title={title} onClose={onClose} />
      <div className="modal-body">{children}</div>
      <div className="modal-foot">
        {why ? (
          <span id={`${titleId}-blocked`} className="foot-reason">
            {why}
          </span>
        ) : null}
        <button type="button" className="btn btn-primary" disabled={saving || !canSave} aria-describedby={why ? `${titleId}-blocked` : undefined} onClick={onSave}>
          {saving ? '保存中…' : '保存'}
        </button>
        <button type="button" className="btn" onClick={onClose}>
          取消
        </button>
      </div>
    </Modal>
  );
}

/** The loading panel, the empty panel with its first action, or the list itself. */
export function BookBody({ loading, loadingText, empty, emptyTitle, emptyText, emptyAction, children }) {
  if (loading) return <div className="panel dim">{loadingText}</div>;
  if (empty)
    return (
      <div className="panel book-empty">
        <h3>{emptyTitle}</h3>
        <p className="dim">{emptyText}</p>
        {emptyAction}
      </div>
    );
  return children;
}
