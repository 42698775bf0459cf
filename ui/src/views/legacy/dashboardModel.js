// The dashboard's reading of a summary: row classes, the rows and figures in view,
// the attention list, the freshness stamp and the trace geometry.
import { faultLabels, formatClock } from '../../theme/index.js';

export const STALE_MS = 5000;
export const OLD_SUMMARY_MS = 6000;

export const isRunning = (r) => r.state === 'running';
export const needsAttention = (r) => Boolean(r.fault) || r.health === 'degraded' || (r.conflict_count ?? 0) > 0;
export const isStale = (r) => isRunning(r) && Boolean(r.has_data) && (r.stale_ms ?? 0) > STALE_MS;
export const isWaiting = (r) => isRunning(r) && !r.has_data;
export const isEstimated = (r) => Boolean(r.has_data) && r.traffic_source !== 'stats';

export const faultLabel = (fault) => faultLabels[fault] ?? fault;

/** The card's labels: fault, lost control plane, address conflict. */
export function rowLabels(r) {
  const labels = [];
  if (r.fault) labels.push(faultLabel(r.fault));
  if (r.health === 'degraded') labels.push('控制面失联');
  if ((r.conflict_count ?? 0) > 0) labels.push('IP 冲突');
  return labels;
}

/** Rows of the chosen network (by its instance ids), or all rows. */
export function rowsOfNetwork(rows, network) {
  if (!network) return rows;
  const ids = new Set(network.instance_ids ?? []);
  return rows.filter((r) => ids.has(r.id));
}

const rank = (r) => (needsAttention(r) ? 0 : isRunning(r) ? 1 : 2);

export function sortRows(rows) {
  return [...rows].sort((a, b) => rank(a) - rank(b) || String(a.name ?? '').localeCompare(String(b.name ?? '')));
}

export function applyFilter(rows, filter) {
  if (filter === 'running') return rows.filter(isRunning);
  if (filter === 'alert') return rows.filter(needsAttention);
  return rows;
}

/** Totals recomputed from some rows, with the online-weighted average latency. */
export function figuresOf(rows) {
  const t = { instances: rows.length, running: 0, idle: 0, faulted: 0, degraded: 0, online: 0, p2p: 0, relay: 0, unknown: 0, tx_bps: 0, rx_bps: 0, estimated: 0, conflicts: 0 };
  let weighted = 0;
  let weight = 0;
  let plain = 0;
  let count = 0;
  for (const r of rows) {
    if (isRunning(r)) {
      t.running += 1;
      for (const k of ['online', 'p2p', 'relay', 'unknown']) t[k] += r[k] ?? 0;
      t.tx_bps += r.rate?.tx_bps ?? 0;
      t.rx_bps += r.rate?.rx_bps ?? 0;
      if (typeof r.avg_latency_ms === 'number') {
        weighted += r.avg_latency_ms * (r.online ?? 0);
        weight += r.online ?? 0;
        plain += r.avg_latency_ms;
        count += 1;
      }
      if (r.traffic_source !== 'stats') t.estimated += 1;
    } else {
      t.idle += 1;
    }
    if (r.fault) t.faulted += 1;
    if (r.health === 'degraded') t.degraded += 1;
    if ((r.conflict_count ?? 0) > 0) t.conflicts += 1;
  }
  if (weight > 0) t.avg_latency_ms = weighted / weight;
  else if (count > 0) t.avg_latency_ms = plain / count;
  return t;
}

/** Items needing the user, errors first; actions are restart, open or readdress. */
export function attentionItems(rows) {
  const items = [];
  for (const r of rows) {
    const name = r.name;
    if (r.fault) {
      items.push({ key: `${r.id}:fault`, id: r.id, level: 'error', text: `${name}：${faultLabel(r.fault)}`, actions: ['restart', 'open'] });
    } else if (r.health === 'degraded') {
      items.push({ key: `${r.id}:rpc`, id: r.id, level: 'warn', text: `${name}：控制面失联（进程在，RPC 读不到数据）`, actions: ['restart', 'open'] });
    }
    if ((r.conflict_count ?? 0) > 0) {
      items.push({ key: `${r.id}:ip`, id: r.id, level: 'warn', text: `${name}：虚拟 IP 与其它实例重复，启动必失败`, actions: ['readdress'] });
    }
    if (isStale(r)) {
      items.push({ key: `${r.id}:stale`, id: r.id, level: 'warn', text: `${name}：数据滞后 ${Math.round(r.stale_ms / 1000)} 秒`, actions: ['restart', 'open'], plain: true });
    }
  }
  return [...items.filter((i) => i.level === 'error'), ...items.filter((i) => i.level !== 'error')];
}

/** The freshness stamp of a summary at `now`. */
export function freshness(summary, now) {
  const at = summary.generated_at_ms;
  const age = Math.max(0, now - at);
  const s = Math.round(age / 1000);
  let text;
  let warn = false;
  // Polls come every 2 s: on schedule the stamp reads the same, so a steady dashboard stays still.
  if (age > OLD_SUMMARY_MS) {
    text = `已 ${s} 秒未更新`;
    warn = true;
  } else if (s < 5) text = '刚刚刷新';
  else text = `${s} 秒前刷新`;
  const sm = summary.sampling ?? {};
  const tooltip = `数据生成于 ${formatClock(at)}（本机时间）\n采样 ${sm.sampled ?? 0} · 复用缓存 ${sm.cached ?? 0} · 失败 ${sm.failed ?? 0}`;
  return { text, warn, tooltip };
}

export function latencyVerdict(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '无可用样本';
  if (ms < 80) return '链路良好';
  if (ms < 150) return '一般，可接受';
  return '偏高，注意中转占比';
}

export function latencyTone(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '';
  return ms < 80 ? 'ok' : 'relay';
}

/** Rounded percentage of direct links among online nodes, or null. */
export function directShare(online, p2p) {
  return online > 0 ? Math.round((p2p / online) * 100) : null;
}

/** Polyline point lists for the send and receive curves in a 100 × 100 box. */
export function tracePolylines(points) {
  const n = points.length;
  let peak = 1;
  for (const p of points) peak = Math.max(peak, p.tx ?? 0, p.rx ?? 0);
  const at = (i, v) => `${((i * 100) / Math.max(n - 1, 1)).toFixed(2)},${(100 - ((v ?? 0) / peak) * 96).toFixed(2)}`;
  return { tx: points.map((p, i) => at(i, p.tx)).join(' '), rx: points.map((p, i) => at(i, p.rx)).join(' ') };
}

export const hasTraffic = (points) => points.some((p) => (p.tx ?? 0) > 0 || (p.rx ?? 0) > 0);

// The history covers about two minutes once it is full (60 points, 2 s apart).
const FULL_HISTORY_MS = 100000;

/**
 * What the empty throughput trace of `history` says for the running instances among `rows`:
 * never a longer quiet time than they ran or the history covers.
 */
export function quietText(history, rows) {
  if (history.length < 2) return '正在积累采样';
  const first = history[0].at;
  const last = history[history.length - 1].at;
  let start = null;
  for (const r of rows) {
    const t = isRunning(r) ? Date.parse(r.since ?? '') : NaN;
    if (Number.isFinite(t)) start = start === null ? t : Math.max(start, t);
  }
  if (start !== null && start > first) return '启动以来无流量';
  if (last - first < FULL_HISTORY_MS) return '打开以来无流量';
  return '近 2 分钟无流量';
}
