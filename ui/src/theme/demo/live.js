// The live metric series that every live demo instance shares, and the views made from it.
import { LIVE_IDS, SERIES_CAPACITY } from './seed.js';

export const DEMO_LATENCY_MS = 18.4;

export function isLive(id) {
  return LIVE_IDS.has(id);
}

function newestTwo(samples) {
  const last = samples[samples.length - 1];
  const prev = samples.length > 1 ? samples[samples.length - 2] : last;
  return [prev, last];
}

/** Bytes per second between the two newest samples. */
export function seriesRate(samples) {
  if (samples.length === 0) return { tx_bps: 0, rx_bps: 0 };
  const [prev, last] = newestTwo(samples);
  const seconds = Math.max(1, last.at_ms - prev.at_ms) / 1000;
  return {
    tx_bps: Math.round((last.tx_bytes - prev.tx_bytes) / seconds),
    rx_bps: Math.round((last.rx_bytes - prev.rx_bytes) / seconds),
  };
}

/** Raw counter differences between the two newest samples, never below 0. */
export function seriesDelta(samples) {
  if (samples.length === 0) return { tx_bps: 0, rx_bps: 0 };
  const [prev, last] = newestTwo(samples);
  return {
    tx_bps: Math.max(0, last.tx_bytes - prev.tx_bytes),
    rx_bps: Math.max(0, last.rx_bytes - prev.rx_bytes),
  };
}

export function emptyMetrics(id) {
  return { id, capacity: SERIES_CAPACITY, samples: [], rate: { tx_bps: 0, rx_bps: 0 }, traffic_source: 'none' };
}

export function emptyTopology(id) {
  return { id, diff: { upserts: [], removed: [], online: 0, p2p: 0, relay: 0, unknown: 0 }, peers: [] };
}

export function seededTopology(page, id) {
  return { id, diff: { upserts: [], removed: [], ...page.topology.counts }, peers: page.topology.peers };
}

/** One tick of the live series; answers the events of that tick in delivery order. */
export function tickSeries(page, env) {
  const s = page.series;
  const k = s.tick;
  const w = 0.5 + 0.5 * Math.sin((k / 9) * Math.PI);
  s.tx += Math.round(2400 + w * 52000 + env.random() * 7000);
  s.rx += Math.round(6800 + w * 110000 + env.random() * 11000);
  const at = env.now();
  const sample = { at_ms: at, tx_bytes: s.tx, rx_bytes: s.rx };
  s.samples.push(sample);
  if (s.samples.length > SERIES_CAPACITY) s.samples.shift();
  const prev = s.samples.length > 1 ? s.samples[s.samples.length - 2] : { ...sample, at_ms: at - 1000 };
  const seconds = Math.max(1, at - prev.at_ms) / 1000;
  s.tick += 1;
  const k2 = s.tick;
  const events = [
    {
      kind: 'metrics',
      sample: {
        id: 'inst-home',
        tick: { ...sample },
        rate: {
          tx_bps: Math.round((sample.tx_bytes - prev.tx_bytes) / seconds),
          rx_bps: Math.round((sample.rx_bytes - prev.rx_bytes) / seconds),
        },
        avg_latency_ms: DEMO_LATENCY_MS + 6 * Math.sin(k2 / 5),
        traffic_source: 'stats',
      },
    },
  ];
  if (k2 % 25 === 0) {
    const base = page.topology.peers.find((p) => p.hostname === 'macbook');
    events.push({
      kind: 'topology',
      id: 'inst-home',
      diff: {
        upserts: [{ ...base, latency_ms: 10 + 6 * env.random() }],
        removed: [],
        online: 3,
        p2p: 2,
        relay: 1,
        unknown: 0,
      },
    });
  }
  return events;
}
