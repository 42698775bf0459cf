// "详情" and start or stop of one instance row in the network workbench.
export function InstanceRowActions({ row, busy, onOpen, onStart, onStop }) {
  const running = row.state === 'running';
  return (
    <div className="f3-actions">
      <button type="button" className="f3-btn" onClick={() => onOpen(row.id)}>
        详情
      </button>
      {running ? (
        <button type="button" className="f3-btn f3-btn-danger" disabled={busy} onClick={() => onStop(row.id)}>
          {busy ? '处理中…' : '停止'}
        </button>
      ) : (
        <button type="button" className="f3-btn f3-btn-primary" disabled={busy} onClick={() => onStart(row.id)}>
          {busy ? '处理中…' : '启动'}
        </button>
      )}
    </div>
  );
}
