// One instance on the dashboard: health, figures, its own trace and the actions.
import { formatAgo, formatLatency, formatRate } from '../../theme/index.js';
import { Trace } from './Trace.jsx';
import { isEstimated, isRunning, isStale, isWaiting, rowLabels } from './dashboardModel.js';

function healthClass(row) {
  if (row.fault) return 'is-bad';
  if (row.health === 'degraded') return 'is-warn';
  if (isRunning(row) && row.health === 'healthy') return 'is-ok';
  return 'is-off';
}

export function InstanceCard({ row, address, points, busy, ops, now }) {
  const running = isRunning(row);
  const stale = isStale(row);
  const labels = rowLabels(row);
  const classes = ['icard'];
  if (!running) classes.push('is-idle');
  if (stale) classes.push('is-stale');
  if (labels.length > 0) classes.push('is-alert');
  const open = () => ops.openDetail(row.id);
  const act = (fn) => (e) => {
    e.stopPropagation();
    fn(row.id);
  };
  // A row still waiting for its first data says so, whatever zeros its series holds.
  const idleTrace = !isWaiting(row) && points.length >= 2 && points.every((p) => !p.tx && !p.rx);
  return (
    <div
      className={classes.join(' ')}
      data-state={row.state}
      data-health={row.health}
      role="button"
      tabIndex={0}
      onClick={open}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          open();
        }
      }}
    >
      <div className="icard-head">
        <span className={`hdot ${healthClass(row)}`} aria-hidden="true" />
        <span className="icard-name" title={row.network_name}>
          {row.name}
        </span>
        {row.kind === 'relay' ? <span className="tag">中转</span> : null}
        {labels.length > 0 ? <span className="tag tag-warn">{labels[0]}</span> : null}
        {labels.length > 1 ? (
          <span className="tag tag-warn" title={labels.slice(1).join('、')}>
            +{labels.length - 1}
          </span>
        ) : null}
        <span className="icard-state">
          {stale ? <span className="tag tag-warn">数据滞后 {Math.round(row.stale_ms / 1000)}s</span> : row.state_label}
        </span>
      </div>
      <div className="icard-figs">
        <div>
          <div className="fig-label">虚拟 IP</div>
          <div className="fig-value mono">{address}</div>
        </div>
        <div>
          <div className="fig-label">在线节点</div>
          <div className="fig-value">{running ? (row.online ?? 0) : '—'}</div>
        </div>
        <div>
          <div className="fig-label">平均延迟</div>
          <div className="fig-value">{running ? formatLatency(row.avg_latency_ms) : '—'}</div>
        </div>
      </div>
      {running ? (
        idleTrace ? (
          <div className="spark spark-empty" style={{ height: 34 }}>
            链路空闲，无收发字节
          </div>
        ) : (
          <Trace points={isWaiting(row) ? [] : points} emptyText={isWaiting(row) ? '等待采样' : '积累中…'} />
        )
      ) : null}
      <div className="icard-foot">
        <span className="icard-rate">
          {running ? `↑${formatRate(row.rate?.tx_bps)} · ↓${formatRate(row.rate?.rx_bps)}` : (row.status?.state ?? row.state) === 'created' ? '还没有运行过' : `${formatAgo(row.last_event_at_ms, now)} 停止`}
        </span>
        {isEstimated(row) ? (
          <span className="tag tag-warn" title="内核未提供精确流量，按链路字节粗算">
            估算
          </span>
        ) : null}
        <span className="icard-actions">
          {running ? (
            <>
              <button type="button" className="btn btn-sm" disabled={busy} onClick={act(ops.restart)}>
                重启
              </button>
              <button type="button" className="btn btn-sm" disabled={busy} onClick={act(ops.stop)}>
                停止
              </button>
            </>
          ) : (
            <button type="button" className="btn btn-sm btn-primary" disabled={busy} onClick={act(ops.start)}>
              {busy ? '启动中…' : '启动'}
            </button>
          )}
          <button type="button" className="btn btn-sm" title="复制分享链接" onClick={act(ops.share)}>
            分享
          </button>
        </span>
      </div>
    </div>
  );
}
