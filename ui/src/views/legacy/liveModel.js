// The live picture of the selected instance: samples, topology and node, and how
// answers and events change it; plus the chart's rates and the graph's layout.
import { costKind } from '../../theme/index.js';

export const SAMPLE_CAP = 300;

export function emptyLive() {
  return {
    samples: [],
    rate: { tx_bps: 0, rx_bps: 0 },
    avgLatency: null,
    source: 'none',
    peers: [],
    counts: { online: 0, p2p: 0, relay: 0, unknown: 0 },
    node: null,
    routes: [],
    log: null,
    updatedAt: null,
  };
}

const keepLast = (list, n) => (list.length > n ? list.slice(list.length - n) : list);
const countsOf = (diff) => ({ online: diff?.online ?? 0, p2p: diff?.p2p ?? 0, relay: diff?.relay ?? 0, unknown: diff?.unknown ?? 0 });

function sameCost(a, b) {
  if (a === b) return true;
  return typeof a === 'object' && a !== null && typeof b === 'object' && b !== null && a.unknown === b.unknown;
}

/** The same list, or equal peers at every position, so an unchanged answer keeps the old list. */
export function samePeers(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((p, i) => {
    const q = b[i];
    return p.key === q.key && p.ipv4 === q.ipv4 && p.hostname === q.hostname && p.tunnel_proto === q.tunnel_proto && sameCost(p.cost, q.cost) && p.latency_ms === q.latency_ms && p.role === q.role;
  });
}

/** Applies an `instance_detail` answer; `now` stamps it (null leaves no stamp). */
export function applyDetail(live, detail, now) {
  const m = detail?.metrics ?? {};
  const peers = detail?.topology?.peers ?? [];
  return {
    ...live,
    samples: keepLast(m.samples ?? [], SAMPLE_CAP),
    rate: m.rate ?? { tx_bps: 0, rx_bps: 0 },
    avgLatency: m.avg_latency_ms ?? null,
    source: m.traffic_source ?? live.source,
    peers: samePeers(live.peers, peers) ? live.peers : peers,
    counts: countsOf(detail?.topology?.diff),
    node: detail?.node ?? null,
    updatedAt: now,
  };
}

/** Merges upserts by key, then drops removed keys that this diff did not upsert. */
export function mergePeers(peers, diff) {
  const upserts = diff?.upserts ?? [];
  const removed = diff?.removed ?? [];
  if (upserts.length === 0 && removed.length === 0) return peers;
  const next = [...peers];
  for (const up of upserts) {
    const i = next.findIndex((p) => p.key === up.key);
    if (i >= 0) next[i] = up;
    else next.push(up);
  }
  const kept = new Set(upserts.map((u) => u.key));
  const gone = new Set(removed.filter((k) => !kept.has(k)));
  return next.filter((p) => !gone.has(p.key));
}

/** Applies a `metrics` or `topology` event of the selected instance. */
export function applyEvent(live, event, now) {
  if (event.kind === 'metrics') {
    const s = event.sample ?? {};
    return {
      ...live,
      samples: s.tick ? keepLast([...live.samples, s.tick], SAMPLE_CAP) : live.samples,
      rate: s.rate ?? live.rate,
      avgLatency: s.avg_latency_ms ?? null,
      source: s.traffic_source ?? live.source,
      updatedAt: now,
    };
  }
  if (event.kind === 'topology') {
    return { ...live, peers: mergePeers(live.peers, event.diff), counts: countsOf(event.diff), updatedAt: now };
  }
  return live;
}

/**
 * The chart's columns [x seconds, send, receive]: the first sample and any sample
 * whose time did not advance or whose counters went down carry no rate (a gap).
 */
export function chartRates(samples) {
  const xs = [];
  const tx = [];
  const rx = [];
  samples.forEach((s, i) => {
    xs.push(Math.floor(s.at_ms / 1000));
    const prev = samples[i - 1];
    const dt = prev ? (s.at_ms - prev.at_ms) / 1000 : 0;
    if (!prev || dt <= 0 || s.tx_bytes < prev.tx_bytes || s.rx_bytes < prev.rx_bytes) {
      tx.push(null);
      rx.push(null);
    } else {
      tx.push((s.tx_bytes - prev.tx_bytes) / dt);
      rx.push((s.rx_bytes - prev.rx_bytes) / dt);
    }
  });
  return [xs, tx, rx];
}

/** The y range: 0 to 1.15 × the largest rate, or to 1024 without traffic. */
export function rateRange(tx, rx) {
  let max = 0;
  for (const v of [...tx, ...rx]) if (typeof v === 'number' && v > max) max = v;
  return [0, max > 0 ? max * 1.15 : 1024];
}

export const displayRole = (peer) => peer.role ?? (peer.ipv4 ? 'user' : 'server');
export const linkKind = (cost) => {
  const k = costKind(cost);
  return k === 'local' || k === 'p2p' || k === 'relay' ? k : 'unknown';
};
export const LINK_TEXT = { relay: '中转', p2p: '直连', local: '本机', unknown: '未知' };

export const RADIUS = 200;
export const NODE_W = 168;
export const NODE_H = 58;

/** Centres of the peers on the circle, the first straight above, then clockwise. */
export function circlePositions(n) {
  const out = [];
  for (let i = 0; i < n; i += 1) {
    const a = (i / Math.max(1, n)) * 2 * Math.PI - Math.PI / 2;
    out.push({ x: RADIUS * Math.cos(a), y: RADIUS * Math.sin(a) });
  }
  return out;
}

/** Keeps the positions of nodes that still exist (dragged ones too); new nodes take theirs. */
export function keepPositions(previous, next) {
  const at = new Map(previous.map((n) => [n.id, n.position]));
  return next.map((n) => (at.has(n.id) ? { ...n, position: at.get(n.id) } : n));
}

/** "正在连接：" with the first three configured addresses, and how many there are beyond. */
export function connectingText(peers) {
  const uris = (peers ?? []).map((p) => p.uri);
  return `正在连接：${uris.slice(0, 3).join('、')}${uris.length > 3 ? ` 等 ${uris.length} 个` : ''}`;
}
