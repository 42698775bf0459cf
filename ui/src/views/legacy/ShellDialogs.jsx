// The close question and the elevation prompt.
import { useEffect, useRef } from 'react';
import { Modal } from './Modal.jsx';
import { useHideChoice } from '../../theme/closeChoice.js';

export function CloseAskDialog({ onCancel, onQuit, onHide }) {
  const hideRef = useRef(null);
  const hide = useHideChoice();
  useEffect(() => {
    // Enter always means "minimise", whichever button has the focus.
    const onKey = (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      e.stopPropagation();
      onHide();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [onHide]);
  return (
    <Modal onClose={onCancel} labelledBy="close-ask-title" className="close-ask" initialFocusRef={hideRef}>
      <div className="modal-head">
        <h2 id="close-ask-title">关闭 Quorbel</h2>
      </div>
      <div className="modal-body">
        <p>{hide.background}</p>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="btn btn-danger" onClick={onQuit}>
          退出并关闭所有实例
        </button>
        <button type="button" ref={hideRef} className="btn btn-primary" onClick={onHide}>
          {hide.label}
        </button>
      </div>
    </Modal>
  );
}

export function ElevationPrompt({ name, onCancel, onElevate }) {
  return (
    <Modal onClose={onCancel} labelledBy="elevate-title" className="close-ask">
      <div className="modal-head">
        <h2 id="elevate-title">需要管理员权限</h2>
      </div>
      <div className="modal-body">
        <p>「{name}」使用 TUN 虚拟网卡组网，需要管理员权限才能启动。 中继和代理实例不受影响。</p>
        <p className="dim">以管理员身份重启后，回到这里点一次「启动」即可。</p>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="btn btn-primary" onClick={onElevate}>
          以管理员重启
        </button>
      </div>
    </Modal>
  );
}
