// The field screen's confirmation question: the dialog frame the other dialogs use,
// the focus on "取消" so a stray Enter does not delete.
import { useRef } from 'react';
import { Modal, ModalHead } from './Modal.jsx';

export function ConfirmDialog({ question, onAnswer }) {
  const cancelRef = useRef(null);
  const { title, body, confirmLabel, cancelLabel, danger } = question;
  return (
    <Modal open onClose={() => onAnswer(false)} layer="confirm" className="f3-modal f3-confirm" labelledBy="f3-confirm-title" initialFocusRef={cancelRef}>
      <ModalHead eyebrow={danger ? '请确认' : undefined} danger={danger} titleId="f3-confirm-title" title={title} sub={body} closeLabel={cancelLabel} onClose={() => onAnswer(false)} />
      <footer className="f3-modal-foot">
        <button type="button" ref={cancelRef} className="f3-btn" onClick={() => onAnswer(false)}>
          {cancelLabel}
        </button>
        <button type="button" className={`f3-btn ${danger ? 'f3-btn-danger' : 'f3-btn-primary'}`} onClick={() => onAnswer(true)}>
          {confirmLabel}
        </button>
      </footer>
    </Modal>
  );
}
