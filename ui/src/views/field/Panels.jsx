// The route table and the log tail of one instance, shown in both workbenches.
import { useCallback, useEffect, useState } from 'react';
import { api } from '../../theme/api.js';
import { formatError } from '../../theme/errors.js';
import { formatLatency } from '../../theme/format.js';
import { NO_LOG_YET, readLogTail } from '../../theme/logTail.js';
import { nextHopText } from '../../theme/routes.js';
import { routeCostLabel, routeName } from './benchModel.js';
import { PanelHead } from './BookParts.jsx';

function useInstanceLoad(instanceId, load, notify) {
  const [state, setState] = useState({ data: null, loading: false, error: null });
  const run = useCallback(async () => {
    if (!instanceId) return;
    setState((s) => ({ ...s, loading: true }));
    try {
      const data = await load(instanceId);
      setState({ data, loading: false, error: null });
    } catch (err) {
      const text = formatError(err);
      setState((s) => ({ ...s, loading: false, error: text }));
      notify(text, 'error');
    }
  }, [instanceId, load, notify]);
  useEffect(() => {
    setState({ data: null, loading: false, error: null });
    run();
    // Reload only when the instance changes, not when a callback is recreated.
  }, [instanceId]);
  return { ...state, reload: run };
}

const loadRoutes = (id) => api.routes(id);
const loadLog = (id) => readLogTail(id, 300);

export function RoutesPanel({ instance, notify }) {
  const { data, loading, error, reload } = useInstanceLoad(instance?.id ?? null, loadRoutes, notify);
  const routes = instance && Array.isArray(data) ? data : [];
  return (
    <section className="f3-panel">
      <PanelHead title="路由" hint={instance ? `${instance.name} · ${instance.state_label}` : '当前网络还没有主实例'}>
        <button type="button" className="f3-btn" disabled={loading || !instance} onClick={reload}>
          {loading ? '读取中…' : '刷新'}
        </button>
      </PanelHead>
      <p className="f3-note">路由来自当前主实例的 EasyTier 视图；实例停止时可能为空。路径长度是经过的节点数， 延迟是该路径的采样值。</p>
      {error ? <p className="f3-callout is-error">{error}</p> : null}
      {!instance ? (
        <p className="f3-empty-line">先启动一个实例，才能看到路由表。</p>
      ) : loading ? (
        <p className="f3-empty-line">正在读取路由…</p>
      ) : routes.length === 0 ? (
        <p className="f3-empty-line">还没有路由。等对端上线或实例完成一次拓扑采样。</p>
      ) : (
        <ul className="f3-routes">
          {routes.map((r, i) => {
            const name = routeName(r);
            const cost = routeCostLabel(r.cost);
            const latency = r.path_latency_ms ?? r.next_hop_latency_ms;
            return (
              <li key={`${r.ipv4}-${i}`}>
                <div className="f3-route-main">
                  <strong>{name}</strong>
                  {r.ipv4 && r.ipv4 !== name ? <span className="f3-mono f3-note">{r.ipv4}</span> : null}
                  {(r.proxy_cidrs ?? []).length > 0 ? <span className="f3-mono f3-note">{r.proxy_cidrs.join(', ')}</span> : null}
                </div>
                <span className="f3-note">下一跳 {nextHopText(r)}</span>
                <span className="f3-note">路径 {r.path_len} 跳</span>
                <span className="f3-note">延迟 {formatLatency(latency)}</span>
                <span className={`f3-pill${cost === '直连' ? ' is-teal' : cost === '中继' ? ' is-warning' : ''}`}>{cost}</span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function LogTailPanel({ instance, notify }) {
  const { data, loading, error, reload } = useInstanceLoad(instance?.id ?? null, loadLog, notify);
  const tail = instance ? data : null;
  const openDir = () => api.openLogsDir().catch((err) => notify(formatError(err), 'error'));
  return (
    <section className="f3-panel">
      <PanelHead title="日志" hint={instance ? `${instance.name} · 最近 300 行` : '当前网络还没有主实例'}>
        <button type="button" className="f3-btn" onClick={openDir}>
          打开日志目录
        </button>
        <button type="button" className="f3-btn" disabled={loading || !instance} onClick={reload}>
          {loading ? '读取中…' : '刷新'}
        </button>
      </PanelHead>
      <p className="f3-note">只读取本机实例的日志尾部，不上传。需要完整日志时打开日志目录。</p>
      {error ? <p className="f3-callout is-error">{error}</p> : null}
      {!instance ? (
        <p className="f3-empty-line">先启动一个实例，才能看到日志。</p>
      ) : loading && !tail ? (
        <p className="f3-empty-line">正在读取日志…</p>
      ) : tail?.missing ? (
        <p className="f3-empty-line">{NO_LOG_YET}</p>
      ) : !tail || (tail.lines ?? []).length === 0 ? (
        <p className="f3-empty-line">日志还是空的。</p>
      ) : (
        <div className="f3-log">
          <p className="f3-mono f3-note">
            {tail.path}
            {tail.truncated ? ' · 已截断' : ''}
          </p>
          <pre className="f3-pre f3-log-lines">{tail.lines.join('\n')}</pre>
        </div>
      )}
    </section>
  );
}
