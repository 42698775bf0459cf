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
    samplesAt: 0,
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

// Samples are only ever appended (and the oldest dropped), so equal ends and length are equal lists.
function sameSamples(a, b) {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  if (a.length === 0) return true;
  return sameSample(a[0], b[0]) && sameSample(a[a.length - 1], b[b.length - 1]);
}

const sameSample = (p, q) => p.at_ms === q.at_ms && p.tx_bytes === q.tx_bytes && p.rx_bytes === q.rx_bytes;
const sameJson = (a, b) => a === b || JSON.stringify(a) === JSON.stringify(b);
const sameRate = (a, b) => a === b || (a?.tx_bps === b?.tx_bps && a?.rx_bps === b?.rx_bps);
// The average is shown to a tenth of a millisecond; its float noise from poll to poll is no change.
const sameLatency = (a, b) => a === b || (typeof a === 'number' && typeof b === 'number' && Math.abs(a - b) < 0.005);

/**
 * How long samples that bring no traffic (the counters of the newest sample shown) wait before
 * they are drawn: the chart then only moves its time axis, and an idle window stays still.
 */
export const QUIET_REFRESH_MS = 30000;

// The newest sample of `next` is later than the newest shown but carries the same counters.
function quietGrowth(shown, next) {
  const a = shown[shown.length - 1];
  const b = next[next.length - 1];
  return Boolean(a && b) && b.at_ms >= a.at_ms && b.tx_bytes === a.tx_bytes && b.rx_bytes === a.rx_bytes;
}

const samplesWait = (live, next, now) => sameSamples(live.samples, next) || (quietGrowth(live.samples, next) && now - live.samplesAt < QUIET_REFRESH_MS);

/**
 * Applies an `instance_detail` answer; `now` stamps it (null leaves no stamp). An answer that
 * changes nothing shown (the backend adds a sample to every answer, so new samples without
 * traffic count as nothing for a while) answers `live` itself: the poll renders nothing and
 * the stamp stays the time of the last change.
 */
export function applyDetail(live, detail, now) {
  const m = detail?.metrics ?? {};
  const peers = detail?.topology?.peers ?? [];
  const samples = keepLast(m.samples ?? [], SAMPLE_CAP);
  const next = {
    ...live,
    samples,
    samplesAt: now ?? live.samplesAt,
    rate: m.rate ?? { tx_bps: 0, rx_bps: 0 },
    avgLatency: m.avg_latency_ms ?? null,
    source: m.traffic_source ?? live.source,
    peers: samePeers(live.peers, peers) ? live.peers : peers,
    counts: countsOf(detail?.topology?.diff),
    node: detail?.node ?? null,
    updatedAt: now,
  };
  const unchanged =
    live.updatedAt !== null &&
    now !== null &&
    next.peers === live.peers &&
    samplesWait(live, samples, now) &&
    sameLatency(next.avgLatency, live.avgLatency) &&
    next.source === live.source &&
    sameRate(next.rate, live.rate) &&
    sameJson(next.counts, live.counts) &&
    sameJson(next.node, live.node);
  return unchanged ? live : next;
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
    const samples = s.tick ? keepLast([...live.samples, s.tick], SAMPLE_CAP) : live.samples;
    const rate = s.rate ?? live.rate;
    const avgLatency = s.avg_latency_ms ?? null;
    const source = s.traffic_source ?? live.source;
    // A tick without traffic that changes no figure is left to the poll, which brings the whole
    // list once the wait is over.
    const quiet = sameSamples(live.samples, samples) || quietGrowth(live.samples, samples);
    if (live.updatedAt !== null && quiet && sameRate(rate, live.rate) && sameLatency(avgLatency, live.avgLatency) && source === live.source) return live;
    return { ...live, samples, samplesAt: now, rate, avgLatency, source, updatedAt: now };
  }
  if (event.kind === 'topology') {
    const merged = mergePeers(live.peers, event.diff);
    const peers = samePeers(live.peers, merged) ? live.peers : merged;
    const counts = countsOf(event.diff);
    // The backend repeats its peers now and then: a diff that changes nothing renders nothing.
    if (peers === live.peers && sameJson(counts, live.counts)) return live;
    return { ...live, peers, counts, updatedAt: now };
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

// Node boxes in graph units. Every text of the graph is 14 px so that a fit never shrinks it
// below 11 px on screen; the address line is what sets a peer's width.
export const PEER_W = 150;
export const SELF_W = 134;
export const NODE_H = 58;
export const TITLE_PX = 14;
export const LABEL_PX = TITLE_PX;
export const ZOOM_FLOOR = 11 / TITLE_PX;
export const ZOOM_CEIL = 1;
// Room left on screen around the graph: the sides, and a band above and below that
// keeps the zoom buttons clear of every node.
export const PAD_X = 16;
export const BAND_Y = 44;
// The ring in units of a peer's cell: a box and the gap to its neighbour.
const CELL_W = PEER_W + 16;
const CELL_H = NODE_H + 24;
// A peer beside the own node keeps a gap wide enough for its edge label.
const SIDE_X = SELF_W / 2 + 42 + PEER_W / 2;

function ringPoint(d, a, b) {
  if (d < a) return { x: d, y: -b };
  if (d < a + 2 * b) return { x: a, y: -b + (d - a) };
  if (d < 3 * a + 2 * b) return { x: a - (d - a - 2 * b), y: b };
  if (d < 3 * a + 4 * b) return { x: -a, y: b - (d - 3 * a - 2 * b) };
  return { x: -a + (d - 3 * a - 4 * b), y: -b };
}

// Two peer cells closer than a cell in both directions would touch; so would a peer
// and the own node.
function crowded(points) {
  const near = (p, q) => Math.abs(p.x - q.x) < CELL_W && Math.abs(p.y - q.y) < CELL_H;
  const self = (p) => Math.abs(p.x) < (SELF_W + CELL_W) / 2 && Math.abs(p.y) < CELL_H;
  return points.some((p, i) => self(p) || points.slice(i + 1).some((q) => near(p, q)));
}

/**
 * Centres of n peers around the own node at the origin, for a canvas of the given
 * size in screen pixels. The peers go round a ring shaped like the canvas, evenly
 * spaced from the top centre clockwise; the ring fills the canvas at the largest
 * zoom the width allows, and grows past it (to be panned) while its cells would touch.
 */
export function ringPositions(n, canvas) {
  const usableW = Math.max(1, canvas.width - 2 * PAD_X);
  const usableH = Math.max(1, canvas.height - 2 * BAND_Y);
  let halfW = Math.max(SIDE_X, (usableW - PEER_W) / 2);
  const zoom = Math.min(ZOOM_CEIL, Math.max(ZOOM_FLOOR, usableW / (2 * halfW + PEER_W)));
  halfW = Math.max(halfW, (usableW / zoom - PEER_W) / 2);
  const halfH = Math.max(CELL_H, (usableH / zoom - NODE_H) / 2);
  const a0 = halfW / CELL_W;
  const b0 = halfH / CELL_H;
  const place = (grow) => {
    const a = a0 * grow;
    const b = b0 * grow;
    const step = (4 * (a + b)) / Math.max(1, n);
    return Array.from({ length: n }, (_, i) => {
      const p = ringPoint(i * step, a, b);
      return { x: p.x * CELL_W, y: p.y * CELL_H };
    });
  };
  let grow = Math.max(1, n / (4 * (a0 + b0)));
  let out = place(grow);
  for (let tries = 0; tries < 40 && crowded(out); tries += 1) {
    grow *= 1.08;
    out = place(grow);
  }
  return out;
}

/**
 * The viewport that shows nodes (boxes with x, y, width, height in graph units) with
 * the own node at the canvas centre, as large as fits but never below the floor.
 */
export function fitViewport(boxes, canvas) {
  let hx = 1;
  let hy = 1;
  for (const b of boxes) {
    hx = Math.max(hx, Math.abs(b.x), Math.abs(b.x + b.width));
    hy = Math.max(hy, Math.abs(b.y), Math.abs(b.y + b.height));
  }
  const fit = Math.min((canvas.width - 2 * PAD_X) / (2 * hx), (canvas.height - 2 * BAND_Y) / (2 * hy));
  const zoom = Math.min(ZOOM_CEIL, Math.max(ZOOM_FLOOR, fit));
  return { x: canvas.width / 2, y: canvas.height / 2, zoom };
}

/**
 * Where an edge between two boxes leaves and enters them: on the pair of facing
 * sides with the wider gap between them.
 */
export function facingSides(s, t) {
  const sc = { x: s.x + s.width / 2, y: s.y + s.height / 2 };
  const tc = { x: t.x + t.width / 2, y: t.y + t.height / 2 };
  const dx = tc.x - sc.x;
  const dy = tc.y - sc.y;
  const gapX = Math.abs(dx) - (s.width + t.width) / 2;
  const gapY = Math.abs(dy) - (s.height + t.height) / 2;
  if (gapX >= gapY) {
    const right = dx >= 0;
    return {
      source: { x: right ? s.x + s.width : s.x, y: sc.y, side: right ? 'right' : 'left' },
      target: { x: right ? t.x : t.x + t.width, y: tc.y, side: right ? 'left' : 'right' },
    };
  }
  const down = dy >= 0;
  return {
    source: { x: sc.x, y: down ? s.y + s.height : s.y, side: down ? 'bottom' : 'top' },
    target: { x: tc.x, y: down ? t.y : t.y + t.height, side: down ? 'top' : 'bottom' },
  };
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

/** The width in graph units a label of `text` takes at `px`: wide (CJK) signs 1 em, others 0.62 em. */
export function labelWidth(text, px) {
  let ems = 0;
  for (const ch of text) ems += ch.codePointAt(0) > 0x2e7f ? 1 : 0.62;
  return ems * px;
}

/**
 * The labels (id, centre x and y, width, height) that can be drawn whole: clear of every
 * node box (x, y, width, height) and of the labels kept before them. What does not fit is
 * left to the nodes' tooltips and the peer list.
 */
export function labelsThatFit(labels, boxes, gap = 2) {
  const hits = (a, b) => a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap;
  const rects = boxes.map((b) => ({ left: b.x, right: b.x + b.width, top: b.y, bottom: b.y + b.height }));
  const kept = [];
  const ids = new Set();
  for (const l of labels) {
    const r = { left: l.x - l.width / 2, right: l.x + l.width / 2, top: l.y - l.height / 2, bottom: l.y + l.height / 2 };
    if (rects.some((n) => hits(r, n)) || kept.some((k) => hits(r, k))) continue;
    kept.push(r);
    ids.add(l.id);
  }
  return ids;
}

/**
 * What the graph draws of its peers, as one string: their order, names, addresses, roles and
 * links. Latency moves every poll but lives in the peer list, so the graph ignores it.
 */
export function graphSignature(peers) {
  return peers.map((p) => [p.key, p.hostname ?? '', p.ipv4 ?? '', displayRole(p), linkKind(p.cost), p.tunnel_proto ?? ''].join('\u0001')).join('\u0002');
}
