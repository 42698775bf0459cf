// Shown instead of a toast when an instance did not start: why, and the way out.
import { useRef } from 'react';
import { useHideChoice } from '../../theme/closeChoice.js';
import { faultLabels } from '../../theme/flags.js';
import { Icon } from './Icons.jsx';
import { Modal, ModalHead } from './Modal.jsx';
import { FAILURE_HINTS, failureActions, failureFault, failureGroup } from './tables.js';

export function StartFailurePanel({ failure, busy, onClose, onRetry, onOpenDetail, onOpenKernelCenter, onRestartElevated }) {
  const retryRef = useRef(null);
  const fault = failureFault(failure);
  const group = failureGroup(fault);
  const run = (action) => {
    if (action === 'kernel') onOpenKernelCenter();
    else if (action === 'elevate') onRestartElevated();
    else onOpenDetail(action);
  };
  return (
    <Modal
      open={Boolean(failure)}
      onClose={onClose}
      closable={!busy}
      className="f3-modal f3-start-failure"
      labelledBy="f3-failure-title"
      initialFocusRef={retryRef}
    >
      {failure ? (
        <>
          <ModalHead
            eyebrow={<><Icon name="warning" size={14} />启动失败{fault && faultLabels[fault] ? ` · ${faultLabels[fault]}` : ''}</>}
            danger
            titleId="f3-failure-title"
            title={`「${failure.name}」没有启动`}
            sub="实例已保留；修复后可以直接重试。"
            closeLabel="关闭启动失败提示"
            closeDisabled={busy}
            onClose={onClose}
          />
          <div className="f3-modal-body">
            <div className="f3-callout is-error">
              <strong>启动没有完成</strong>
              <p className="f3-failure-message">{failure.message}</p>
            </div>
            {(failure.also ?? []).length > 0 ? (
              <div className="f3-callout is-error f3-failure-also">
                <strong>同一网络里另有 {failure.also.length} 个实例没有启动</strong>
                <ul>
                  {failure.also.map((a, i) => (
                    <li key={`${a.name}-${i}`}>
                      「{a.name}」：{a.message}
                    </li>
                  ))}
                </ul>
              </div>
            ) : null}
            <p className="f3-failure-hint">{FAILURE_HINTS[group]}</p>
            <div className="f3-actions">
              {failureActions(group).map(([label, action]) => (
                <button key={action} type="button" className="f3-btn" data-action={action} onClick={() => run(action)}>
                  {label}
                </button>
              ))}
            </div>
          </div>
          <footer className="f3-modal-foot">
            <button type="button" className="f3-btn" disabled={busy} onClick={onClose}>
              稍后处理
            </button>
            <button type="button" ref={retryRef} className="f3-btn f3-btn-primary" disabled={busy} onClick={onRetry}>
              {busy ? '重试中…' : '重试启动'}
            </button>
          </footer>
        </>
      ) : null}
    </Modal>
  );
}

export function CloseAskDialog({ open, quitting, onCancel, onHide, onQuit }) {
  const hideRef = useRef(null);
  const hide = useHideChoice();
  return (
    <Modal open={open} onClose={onCancel} closable={!quitting} className="f3-modal f3-close-ask" labelledBy="f3-close-title" initialFocusRef={hideRef}>
      <ModalHead
        eyebrow="关闭窗口"
        titleId="f3-close-title"
        title="关闭 Quorbel"
        sub="窗口关闭后实例仍在后台运行；要停止所有实例并退出，请选择「退出并关闭所有实例」。"
        closeLabel="取消关闭"
        closeDisabled={quitting}
        onClose={onCancel}
      />
      <div className="f3-modal-body">
        <div className="f3-close-hint">
          <p>
            <strong>{hide.label}</strong>：{hide.hint}
          </p>
          <p>
            <strong>退出并关闭所有实例</strong>：逐个优雅停止正在运行的实例，然后退出 Quorbel。
          </p>
        </div>
      </div>
      <footer className="f3-modal-foot">
        <button type="button" className="f3-btn" disabled={quitting} onClick={onCancel}>
          取消
        </button>
        <button type="button" className="f3-btn f3-btn-danger" disabled={quitting} onClick={onQuit}>
          {quitting ? '正在退出…' : '退出并关闭所有实例'}
        </button>
        <button type="button" ref={hideRef} className="f3-btn f3-btn-primary" disabled={quitting} onClick={onHide}>
          {hide.label}
        </button>
      </footer>
    </Modal>
  );
}
