// One card for every error and fault of the legacy interface: a plain explanation
// first, the technical text folded away for support.
import { explain, technicalLines } from './faults.js';

export function FaultCard({ error = null, fault = null, title = null, action = null, compact = false }) {
  const entry = explain(error?.code || null, fault);
  const shown = title ?? entry.title;
  const lines = technicalLines(error, fault);
  const hasDetails = lines.length > 0 || Boolean(fault);
  return (
    <div className={`fault-card${compact ? ' is-compact' : ''}`}>
      <div className="fault-head">
        <span className="fault-mark" aria-hidden="true">
          !
        </span>
        <div className="fault-titles">
          <div className="fault-title">{shown}</div>
          {entry.title !== shown ? <div className="fault-sub">{entry.title}</div> : null}
        </div>
        {error?.code ? <code className="fault-code">{error.code}</code> : null}
      </div>
      <div className="fault-section">
        <div className="fault-label">发生了什么</div>
        <div>{entry.what}</div>
      </div>
      <div className="fault-section">
        <div className="fault-label">你可以试试</div>
        <div>{entry.next}</div>
      </div>
      {action ? (
        <div className="fault-actions">
          <button type="button" className="btn btn-primary btn-sm" onClick={action.run}>
            {action.label}
          </button>
        </div>
      ) : null}
      {hasDetails ? (
        <details className="fault-details">
          <summary>技术细节（排查用）</summary>
          <div className="fault-tech mono">
            {lines.map((l, i) => (
              <div key={i} className={l.dim ? 'dim' : undefined}>
                {l.text}
              </div>
            ))}
          </div>
        </details>
      ) : null}
    </div>
  );
}
