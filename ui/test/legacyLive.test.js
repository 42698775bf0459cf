import { describe, expect, it } from 'vitest';
import { NODE_H, PEER_W, QUIET_REFRESH_MS, ZOOM_FLOOR, applyDetail, applyEvent, chartRates, connectingText, displayRole, emptyLive, facingSides, fitViewport, keepPositions, mergePeers, rateRange, ringPositions, samePeers } from '../src/views/legacy/liveModel.js';

const peer = (key, over = {}) => ({ key, hostname: key, ipv4: '10.0.0.1', cost: 'p2p', latency_ms: 3, tunnel_proto: 'udp', ...over });

describe('rates from counter deltas', () => {
  it('leaves gaps for the first sample, a stalled clock and counters that went down', () => {
    const samples = [
      { at_ms: 10_500, tx_bytes: 1000, rx_bytes: 5000 },
      { at_ms: 11_500, tx_bytes: 3000, rx_bytes: 9000 },
      { at_ms: 11_500, tx_bytes: 3500, rx_bytes: 9500 },
      { at_ms: 13_500, tx_bytes: 500, rx_bytes: 12000 },
      { at_ms: 15_500, tx_bytes: 4500, rx_bytes: 12000 },
    ];
    expect(chartRates(samples)).toEqual([
      [10, 11, 11, 13, 15],
      [null, 2000, null, null, 2000],
      [null, 4000, null, null, 0],
    ]);
    expect(chartRates([])).toEqual([[], [], []]);
  });

  it('scales to 1.15 × the peak, or to 1024 with no traffic', () => {
    const [lo, hi] = rateRange([null, 100], [null, 200]);
    expect(lo).toBe(0);
    expect(hi).toBeCloseTo(230);
    expect(rateRange([null, 0], [null, null])).toEqual([0, 1024]);
  });
});

describe('topology merge', () => {
  const peers = [peer('a'), peer('b'), peer('c')];
  it.each([
    ['an empty diff keeps the very list', { upserts: [], removed: [] }, ['a', 'b', 'c']],
    ['upserts replace by key and append new keys', { upserts: [peer('b', { latency_ms: 9 }), peer('d')], removed: [] }, ['a', 'b', 'c', 'd']],
    ['removals drop keys', { upserts: [], removed: ['a', 'zz'] }, ['b', 'c']],
    ['an upsert and a removal of one key keep the peer', { upserts: [peer('a', { latency_ms: 1 })], removed: ['a', 'c'] }, ['a', 'b']],
  ])('%s', (_name, diff, keys) => {
    const merged = mergePeers(peers, diff);
    expect(merged.map((p) => p.key)).toEqual(keys);
    if (diff.upserts.length === 0 && diff.removed.length === 0) expect(merged).toBe(peers);
  });

  it('still takes the counts and the time from an empty diff', () => {
    const live = { ...emptyLive(), peers };
    const next = applyEvent(live, { kind: 'topology', id: 'x', diff: { upserts: [], removed: [], online: 3, p2p: 2, relay: 1, unknown: 0 } }, 42);
    expect(next.peers).toBe(peers);
    expect(next.counts).toEqual({ online: 3, p2p: 2, relay: 1, unknown: 0 });
    expect(next.updatedAt).toBe(42);
  });

  it('keeps the old peer list when a poll answers equal peers, and caps samples at 300', () => {
    const live = { ...emptyLive(), peers };
    const detail = { metrics: { samples: Array.from({ length: 310 }, (_, i) => ({ at_ms: i, tx_bytes: i, rx_bytes: i })), rate: { tx_bps: 1, rx_bps: 2 } }, topology: { peers: peers.map((p) => ({ ...p })), diff: {} }, node: null };
    const next = applyDetail(live, detail, 7);
    expect(next.peers).toBe(peers);
    expect(next.samples).toHaveLength(300);
    expect(next.samples[0].at_ms).toBe(10);
    expect(samePeers(peers, [...peers.slice(0, 2), peer('c', { cost: 'relay' })])).toBe(false);
    expect(samePeers([peer('a', { cost: { unknown: 'x' } })], [peer('a', { cost: { unknown: 'x' } })])).toBe(true);
  });

  it('appends metric ticks and keeps the last 300', () => {
    const live = { ...emptyLive(), samples: Array.from({ length: 300 }, (_, i) => ({ at_ms: i })) };
    const next = applyEvent(live, { kind: 'metrics', sample: { id: 'x', tick: { at_ms: 999 }, rate: { tx_bps: 5, rx_bps: 6 }, avg_latency_ms: 12, traffic_source: 'stats' } }, 1);
    expect(next.samples).toHaveLength(300);
    expect(next.samples.at(-1).at_ms).toBe(999);
    expect(next).toMatchObject({ rate: { tx_bps: 5, rx_bps: 6 }, avgLatency: 12, source: 'stats', updatedAt: 1 });
  });
});

describe('ring layout', () => {
  const CANVAS = { width: 446, height: 420 };
  const round = (ps) => ps.map((p) => ({ x: Math.round(p.x), y: Math.round(p.y) }));
  const dir = (p) => ({ x: Math.sign(Math.round(p.x)) + 0, y: Math.sign(Math.round(p.y)) + 0 });
  const peerBox = (c) => ({ x: c.x - PEER_W / 2, y: c.y - NODE_H / 2, width: PEER_W, height: NODE_H });
  const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  it('puts the first peer straight above and goes clockwise', () => {
    expect(ringPositions(1, CANVAS).map(dir)).toEqual([{ x: 0, y: -1 }]);
    expect(ringPositions(2, CANVAS).map(dir)).toEqual([
      { x: 0, y: -1 },
      { x: 0, y: 1 },
    ]);
    expect(ringPositions(4, CANVAS).map(dir)).toEqual([
      { x: 0, y: -1 },
      { x: 1, y: 0 },
      { x: 0, y: 1 },
      { x: -1, y: 0 },
    ]);
    const [top, right, bottom, left] = round(ringPositions(4, CANVAS));
    expect([top.x + bottom.x, top.y + bottom.y, right.x + left.x, right.y + left.y]).toEqual([0, 0, 0, 0]);
  });

  it('takes its size from the canvas, and grows past it only when the peers would touch', () => {
    const small = ringPositions(4, CANVAS);
    const tall = ringPositions(4, { width: 446, height: 700 });
    const wide = ringPositions(4, { width: 1200, height: 420 });
    expect(Math.abs(tall[0].y)).toBeGreaterThan(Math.abs(small[0].y));
    expect(wide[1].x).toBeGreaterThan(small[1].x);
    for (const [n, canvas] of [[12, CANVAS], [24, CANVAS], [5, { width: 300, height: 260 }], [7, { width: 300, height: 260 }], [9, { width: 1200, height: 300 }]]) {
      const boxes = ringPositions(n, canvas).map(peerBox);
      const touching = boxes.flatMap((a, i) => boxes.slice(i + 1).filter((b) => overlap(a, b)));
      expect(touching, `${n} peers in ${canvas.width}x${canvas.height}`).toEqual([]);
    }
  });

  it('fits around the own node, never below the zoom floor', () => {
    const boxes = ringPositions(12, CANVAS).map(peerBox);
    expect(fitViewport(boxes, CANVAS)).toEqual({ x: 223, y: 210, zoom: expect.any(Number) });
    expect(fitViewport(boxes, CANVAS).zoom).toBeGreaterThanOrEqual(ZOOM_FLOOR);
    expect(fitViewport(ringPositions(40, CANVAS).map(peerBox), CANVAS).zoom).toBe(ZOOM_FLOOR);
    expect(fitViewport([peerBox({ x: 0, y: 0 })], { width: 2000, height: 2000 }).zoom).toBe(1);
  });

  it('leaves and enters each node on the sides that face each other', () => {
    const self = { x: -60, y: -30, width: 120, height: 60 };
    const at = (x, y) => ({ x: x - 70, y: y - 30, width: 140, height: 60 });
    for (const [where, peer, sides] of [
      ['above', at(0, -200), ['top', 'bottom']],
      ['below', at(30, 200), ['bottom', 'top']],
      ['right', at(250, 20), ['right', 'left']],
      ['left', at(-250, -20), ['left', 'right']],
      ['up and well to the right', at(200, -80), ['right', 'left']],
      ['up and a little to the right', at(120, -160), ['top', 'bottom']],
    ]) {
      const ends = facingSides(self, peer);
      expect([ends.source.side, ends.target.side], where).toEqual(sides);
      const onSide = (b, p, side) => (side === 'top' ? p.y === b.y : side === 'bottom' ? p.y === b.y + b.height : side === 'left' ? p.x === b.x : p.x === b.x + b.width);
      expect(onSide(self, ends.source, ends.source.side) && onSide(peer, ends.target, ends.target.side), where).toBe(true);
    }
  });

  it('keeps dragged positions of nodes that remain and places new ones', () => {
    const prev = [
      { id: '__self__', position: { x: 5, y: 5 } },
      { id: 'a', position: { x: 999, y: 999 } },
    ];
    const next = [
      { id: '__self__', position: { x: -84, y: -29 } },
      { id: 'a', position: { x: 0, y: 0 } },
      { id: 'b', position: { x: 1, y: 1 } },
    ];
    expect(keepPositions(prev, next).map((n) => n.position)).toEqual([
      { x: 5, y: 5 },
      { x: 999, y: 999 },
      { x: 1, y: 1 },
    ]);
  });
});

it('names three of four configured servers while none is found, and tells roles apart', () => {
  const peers = ['tcp://a:1', 'tcp://b:1', 'tcp://c:1', 'tcp://d:1'].map((uri) => ({ uri }));
  expect(connectingText(peers)).toBe('正在连接：tcp://a:1、tcp://b:1、tcp://c:1 等 4 个');
  expect(connectingText(peers.slice(0, 2))).toBe('正在连接：tcp://a:1、tcp://b:1');
  expect([displayRole({ role: 'server', ipv4: '10.0.0.1' }), displayRole({ ipv4: '10.0.0.1' }), displayRole({ ipv4: '' })]).toEqual(['server', 'user', 'server']);
});

describe('answers and events that change nothing shown', () => {
  const T = 1_000_000;
  const sample = (s, bytes = 500) => ({ at_ms: T + s * 1000, tx_bytes: bytes, rx_bytes: bytes * 2 });
  const peersOf = (latency = 4) => [{ key: 'id:1', hostname: 'nas', ipv4: '10.0.0.5', cost: 'p2p', latency_ms: latency, tunnel_proto: 'udp', role: 'user' }];
  const node = { hostname: 'me', ipv4: '10.0.0.1', peer_id: '7' };
  const answer = ({ samples = [sample(0), sample(1)], rate = { tx_bps: 0, rx_bps: 0 }, avg = 26.315, peers = peersOf(), online = 1 } = {}) => ({
    metrics: { samples, rate, avg_latency_ms: avg, traffic_source: 'stats' },
    topology: { peers, diff: { upserts: [], removed: [], online, p2p: 1, relay: 0, unknown: 0 } },
    node,
  });
  const shown = applyDetail(emptyLive(), answer(), T + 1000);

  it.each([
    ['the same answer', answer(), T + 2500, true],
    ['float noise in the average', answer({ avg: 26.315000000000005 }), T + 2500, true],
    ['a new sample without traffic', answer({ samples: [sample(0), sample(1), sample(2)] }), T + 2500, true],
    ['a new sample without traffic, once the wait is over', answer({ samples: [sample(0), sample(1), sample(40)] }), T + 1000 + QUIET_REFRESH_MS, false],
    ['a new sample with traffic', answer({ samples: [sample(0), sample(1), sample(2, 900)] }), T + 2500, false],
    ['a new rate', answer({ rate: { tx_bps: 10, rx_bps: 0 } }), T + 2500, false],
    ['a new latency of a peer', answer({ peers: peersOf(9) }), T + 2500, false],
    ['new counts', answer({ online: 2 }), T + 2500, false],
  ])('poll: %s', (_, next, now, same) => {
    expect(applyDetail(shown, next, now) === shown).toBe(same);
  });

  it.each([
    ['a tick without traffic', { kind: 'metrics', sample: { tick: sample(2), rate: { tx_bps: 0, rx_bps: 0 }, avg_latency_ms: 26.315000000000012, traffic_source: 'stats' } }, true],
    ['a tick with traffic', { kind: 'metrics', sample: { tick: sample(2, 800), rate: { tx_bps: 300, rx_bps: 600 }, avg_latency_ms: 26.3, traffic_source: 'stats' } }, false],
    ['the same peers again', { kind: 'topology', diff: { upserts: peersOf(), removed: [], online: 1, p2p: 1, relay: 0, unknown: 0 } }, true],
    ['a peer gone', { kind: 'topology', diff: { upserts: [], removed: ['id:1'], online: 0, p2p: 0, relay: 0, unknown: 0 } }, false],
  ])('event: %s', (_, event, same) => {
    expect(applyEvent(shown, event, T + 2500) === shown).toBe(same);
  });

  it('leaves quiet ticks to the poll even after the wait, which then brings the whole list', () => {
    const later = T + 1000 + QUIET_REFRESH_MS;
    const tick = { kind: 'metrics', sample: { tick: sample(40), rate: { tx_bps: 0, rx_bps: 0 }, avg_latency_ms: 26.315, traffic_source: 'stats' } };
    expect(applyEvent(shown, tick, later)).toBe(shown);
    const polled = applyDetail(shown, answer({ samples: [sample(0), sample(1), sample(20), sample(40)] }), later);
    expect(polled.samples).toHaveLength(4);
    expect(polled.updatedAt).toBe(later);
  });
});
