import { describe, expect, it } from 'vitest';
import {
  applyFilter,
  attentionItems,
  directShare,
  figuresOf,
  freshness,
  isStale,
  latencyVerdict,
  quietText,
  rowLabels,
  rowsOfNetwork,
  sortRows,
  tracePolylines,
} from '../src/views/legacy/dashboardModel.js';

const row = (over) => ({
  id: over.name,
  state: 'running',
  health: 'healthy',
  online: 0,
  p2p: 0,
  relay: 0,
  unknown: 0,
  rate: { tx_bps: 0, rx_bps: 0 },
  traffic_source: 'stats',
  conflict_count: 0,
  stale_ms: 0,
  has_data: true,
  ...over,
});

describe('row classes and the attention list', () => {
  it.each([
    [{ stale_ms: 5000 }, false],
    [{ stale_ms: 5001 }, true],
    [{ stale_ms: 99999, has_data: false }, false],
    [{ stale_ms: 99999, state: 'stopped' }, false],
  ])('stale for %j is %s', (over, stale) => {
    expect(isStale(row({ name: 'a', ...over }))).toBe(stale);
  });

  it('puts every error before every warning and gives a faulted conflict two items', () => {
    const rows = [
      row({ name: 'slow', stale_ms: 7400 }),
      row({ name: 'lost', health: 'degraded' }),
      row({ name: 'both', state: 'faulted', fault: 'port_conflict', conflict_count: 1 }),
    ];
    const items = attentionItems(rows);
    expect(items.map((i) => [i.level, i.text, i.actions])).toEqual([
      ['error', 'both：端口被占用', ['restart', 'open']],
      ['warn', 'slow：数据滞后 7 秒', ['restart', 'open']],
      ['warn', 'lost：控制面失联（进程在，RPC 读不到数据）', ['restart', 'open']],
      ['warn', 'both：虚拟 IP 与其它实例重复，启动必失败', ['readdress']],
    ]);
    expect(rowLabels(rows[2])).toEqual(['端口被占用', 'IP 冲突']);
  });

  it('sorts attention first, then running, then the rest by name, and filters after', () => {
    const rows = [row({ name: 'b', state: 'stopped' }), row({ name: 'c' }), row({ name: 'z', fault: 'crash_loop', state: 'faulted' }), row({ name: 'a' })];
    const sorted = sortRows(rows);
    expect(sorted.map((r) => r.name)).toEqual(['z', 'a', 'c', 'b']);
    expect(applyFilter(sorted, 'running').map((r) => r.name)).toEqual(['a', 'c']);
    expect(applyFilter(sorted, 'alert').map((r) => r.name)).toEqual(['z']);
  });
});

describe('figures of a chosen network', () => {
  it('sum only its rows and weight the latency by online nodes', () => {
    const rows = [
      row({ name: 'a', online: 3, p2p: 2, relay: 1, avg_latency_ms: 10, rate: { tx_bps: 100, rx_bps: 50 } }),
      row({ name: 'b', online: 1, p2p: 1, avg_latency_ms: 50, traffic_source: 'peer_fallback' }),
      row({ name: 'c', state: 'stopped', fault: 'port_conflict', health: 'down' }),
      row({ name: 'elsewhere', online: 9 }),
    ];
    const f = figuresOf(rowsOfNetwork(rows, { instance_ids: ['a', 'b', 'c'] }));
    expect(f).toMatchObject({ instances: 3, running: 2, idle: 1, faulted: 1, online: 4, p2p: 3, relay: 1, tx_bps: 100, rx_bps: 50, estimated: 1 });
    expect(f.avg_latency_ms).toBeCloseTo(20);
  });

  it('fall back to the plain mean without online nodes, and to none without samples', () => {
    expect(figuresOf([row({ name: 'a', avg_latency_ms: 10 }), row({ name: 'b', avg_latency_ms: 30 })]).avg_latency_ms).toBe(20);
    expect(figuresOf([row({ name: 'a' })])).not.toHaveProperty('avg_latency_ms');
  });
});

describe('stamps and verdicts', () => {
  const summary = { generated_at_ms: 1_000_000, sampling: { sampled: 2, cached: 3, failed: 1 } };
  it.each([
    [0, '刚刚刷新', false],
    [2499, '刚刚刷新', false],
    [4499, '刚刚刷新', false],
    [4500, '5 秒前刷新', false],
    [6000, '6 秒前刷新', false],
    [6001, '已 6 秒未更新', true],
    [-5000, '刚刚刷新', false],
  ])('a summary %i ms old reads %s', (age, text, warn) => {
    expect(freshness(summary, 1_000_000 + age)).toMatchObject({ text, warn });
  });

  it('says when the data was made and how it was sampled', () => {
    expect(freshness(summary, 1_000_000).tooltip).toMatch(/^数据生成于 \d\d:\d\d:\d\d（本机时间）\n采样 2 · 复用缓存 3 · 失败 1$/);
  });

  it.each([
    [undefined, '无可用样本'],
    [79.9, '链路良好'],
    [80, '一般，可接受'],
    [149.9, '一般，可接受'],
    [150, '偏高，注意中转占比'],
  ])('latency %s reads %s', (ms, text) => {
    expect(latencyVerdict(ms)).toBe(text);
  });

  it('rounds the direct share and has none without online nodes', () => {
    expect(directShare(3, 2)).toBe(67);
    expect(directShare(0, 0)).toBeNull();
  });
});

it('draws the trace against a peak of at least 1, two decimals per coordinate', () => {
  expect(tracePolylines([{ tx: 0, rx: 0 }, { tx: 0, rx: 0 }])).toEqual({ tx: '0.00,100.00 100.00,100.00', rx: '0.00,100.00 100.00,100.00' });
  expect(tracePolylines([{ tx: 50, rx: 100 }, { tx: 100, rx: 0 }, { tx: 0, rx: 25 }])).toEqual({
    tx: '0.00,52.00 50.00,4.00 100.00,100.00',
    rx: '0.00,4.00 50.00,100.00 100.00,76.00',
  });
});

describe('the empty throughput trace', () => {
  const T = Date.parse('2026-01-05T08:00:00Z');
  const points = (fromS, toS) => Array.from({ length: (toS - fromS) / 2 + 1 }, (_, i) => ({ at: T + (fromS + i * 2) * 1000, tx: 0, rx: 0 }));
  const running = (sinceS) => ({ state: 'running', since: new Date(T + sinceS * 1000).toISOString() });
  it.each([
    ['one point', points(0, 0), [running(-600)], '正在积累采样'],
    ['a start 3 s ago in a full history', points(0, 118), [running(115)], '启动以来无流量'],
    ['the latest of two starts counts', points(0, 118), [running(-600), running(60)], '启动以来无流量'],
    ['a page open for 10 s', points(0, 10), [running(-600)], '打开以来无流量'],
    ['two quiet minutes', points(0, 118), [running(-600)], '近 2 分钟无流量'],
    ['a stopped row is no start', points(0, 118), [running(-600), { state: 'stopped', since: new Date(T + 100000).toISOString() }], '近 2 分钟无流量'],
  ])('%s', (_, history, rows, want) => {
    expect(quietText(history, rows)).toBe(want);
  });
});
