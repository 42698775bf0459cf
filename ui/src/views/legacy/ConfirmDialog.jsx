// The legacy interface's confirmation question in its own dialog frame; the focus
// starts on "取消" so a stray Enter does not delete.
import { useRef } from 'react';
import { Modal } from './Modal.jsx';

export function ConfirmDialog({ question, onAnswer }) {
  const cancelRef = useRef(null);
  const { title, body, confirmLabel, cancelLabel, danger } = question;
  return (
    <Modal onClose={() => onAnswer(false)} labelledBy="confirm-title" className="confirm-ask" initialFocusRef={cancelRef}>
      <div className="modal-head">
        <h2 id="confirm-title">{title}</h2>
      </div>
      {body ? (
        <div className="modal-body">
          <p>{body}</p>
        </div>
      ) : null}
      <div className="modal-foot">
        <button type="button" ref={cancelRef} className="btn" onClick={() => onAnswer(false)}>
          {cancelLabel}
        </button>
        <button type="button" className={`btn ${danger ? 'btn-danger' : 'btn-primary'}`} onClick={() => onAnswer(true)}>
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
