import { describe, expect, it } from 'vitest';
import {
  LAYOUTS,
  deriveDevices,
  deviceType,
  engineLabel,
  filterDevices,
  hiddenCount,
  hubSummary,
  instancesOf,
  linkPath,
  peerDevice,
  pickCurrentKey,
  placeDevices,
  primaryOf,
  sparkPath,
} from '../src/views/field/model.js';

const net = (key, running, total, extra = {}) => ({ key, name: key || '未命名网络', running, total, instance_ids: [], cidr: null, ...extra });
const row = (id, name, state, extra = {}) => ({ id, name, state, state_label: state, kind: 'tun', ipv4: null, rate: { tx_bps: 0, rx_bps: 0 }, ...extra });
const peer = (key, hostname, extra = {}) => ({ key, hostname, ipv4: '10.0.0.9', cost: 'p2p', latency_ms: 5, tunnel_proto: 'udp', role: 'user', ...extra });

describe('current network', () => {
  it.each([
    ['empty list gives none', [], null, null],
    ['more running wins', [net('a', 1, 1), net('b', 2, 2)], null, 'b'],
    ['equal running: more instances win', [net('a', 1, 1), net('b', 1, 3)], null, 'b'],
    ['equal running and totals: name in locale order', [net('zeta', 1, 2), net('alpha', 1, 2)], null, 'alpha'],
    ['a kept key stays although another would win', [net('a', 0, 1), net('b', 3, 3)], 'a', 'a'],
    ['a vanished key picks anew', [net('a', 0, 1), net('b', 3, 3)], 'gone', 'b'],
  ])('%s', (_, list, current, expected) => {
    expect(pickCurrentKey(list, current)).toBe(expected);
  });
});

describe('primary instance and current instances', () => {
  const rows = [row('1', 'a', 'stopped'), row('2', 'b', 'running'), row('3', 'c', 'running'), row('4', 'd', 'running')];
  it('keeps dashboard order and takes the first running row', () => {
    const network = net('n', 2, 3, { instance_ids: ['3', '1', '2'] });
    const current = instancesOf(network, rows);
    expect(current.map((r) => r.id)).toEqual(['1', '2', '3']);
    expect(primaryOf(current).id).toBe('2');
  });
  it('falls back to the first row when none runs, and to none without rows', () => {
    expect(primaryOf([row('1', 'a', 'stopped'), row('2', 'b', 'faulted')]).id).toBe('1');
    expect(primaryOf([])).toBeNull();
    expect(instancesOf(null, rows)).toEqual([]);
  });
});

describe('devices', () => {
  it.each([
    ['latency 80 is online', { latency_ms: 80 }, 'online', '在线'],
    ['latency 80.5 is high', { latency_ms: 80.5 }, 'warning', '高延迟'],
    ['object cost is unknown whatever the latency', { cost: { other: 'x' }, latency_ms: 2 }, 'warning', '路径未知'],
    ['empty cost is unknown', { cost: '' }, 'warning', '路径未知'],
  ])('peer: %s', (_, fields, status, label) => {
    const d = peerDevice(peer('id:1', 'h', fields));
    expect([d.status, d.statusLabel]).toEqual([status, label]);
  });

  it('names a peer by hostname, then address, then key without "id:"; maps the path', () => {
    expect(peerDevice(peer('id:7', '  box  ')).name).toBe('box');
    expect(peerDevice(peer('id:7', ' ', { ipv4: '10.1.1.1' })).name).toBe('10.1.1.1');
    const bare = peerDevice(peer('id:7', '', { ipv4: '', cost: 'weird' }));
    expect([bare.name, bare.ip, bare.path, bare.id]).toEqual(['7', null, '路径未知', 'peer:id:7']);
    expect(peerDevice(peer('k', 'a', { cost: 'relay' })).path).toBe('中转');
  });

  it.each([
    ['MyPhone-iPad', undefined, 'phone'],
    ['network-gw', undefined, 'desktop'],
    ['alpha', 'proxy', 'server'],
    ['alpha', 'relay', 'router'],
    ['alpha', 'server', 'desktop'],
    ['Home-Gateway', undefined, 'router'],
    ['我的笔记本', undefined, 'laptop'],
    ['客厅电视', undefined, 'tv'],
    ['HP-Printer', undefined, 'printer'],
    ['studio-PC', 'tun', 'desktop'],
  ])('types %s (hint %s) as %s', (name, hint, type) => {
    expect(deviceType(name, hint)).toBe(type);
  });

  it('leaves the primary out, sorts attention first, then by name; locals carry their state', () => {
    const primary = row('p', 'hub', 'running');
    const current = [primary, row('s', 'c-stopped', 'stopped', { state_label: '已停止' }), row('f', 'b-fault', 'faulted', { state_label: '启动失败' }), row('st', 'z-starting', 'starting', { state_label: '启动中' }), row('r', 'a-proxy', 'running', { kind: 'proxy', ipv4: '10.0.0.5', avg_latency_ms: 3 })];
    const detail = { topology: { peers: [peer('id:1', 'c-peer'), peer('id:2', 'b-peer', { latency_ms: 120 })] } };
    const devices = deriveDevices(detail, current, primary);
    expect(devices.map((d) => [d.name, d.status, d.statusLabel])).toEqual([
      ['b-peer', 'warning', '高延迟'],
      ['z-starting', 'warning', '启动中'],
      ['b-fault', 'fault', '启动失败'],
      ['a-proxy', 'online', '本机在线'],
      ['c-peer', 'online', '在线'],
      ['c-stopped', 'offline', '已停止'],
    ]);
    const proxy = devices.find((d) => d.name === 'a-proxy');
    expect([proxy.proto, proxy.type, proxy.path, proxy.instanceId, proxy.latencyMs, proxy.id]).toEqual(['SOCKS5', 'server', '本机', 'r', 3, 'local:r']);
    expect(deriveDevices(null, [primary], primary)).toEqual([]);
  });
});

describe('hub summary', () => {
  const base = { network: null, currentInstances: [], devices: [], detail: null, primary: null };
  it('without a network', () => {
    const hub = hubSummary(base);
    expect([hub.name, hub.status, hub.ip, hub.latency, hub.proto, hub.actionLabel, hub.down, hub.downUnit]).toEqual(['选择网络', '还没有网络', '—', '—', '—', '去旧版创建', '0', 'B/s']);
  });

  it('connected: figures, rates split into number and unit, node address and protocol', () => {
    const rows = [row('a', 'a', 'running', { rate: { rx_bps: 1000, tx_bps: 0 }, avg_latency_ms: 10 }), row('b', 'b', 'running', { rate: { rx_bps: 536, tx_bps: 0 } }), row('c', 'c', 'stopped')];
    const devices = [{ status: 'online' }, { status: 'warning' }, { status: 'offline' }];
    const detail = { node: { ipv4: '10.9.9.9', listeners: ['tcp://0.0.0.0:1', 'udp://0.0.0.0:1'] }, metrics: {} };
    const hub = hubSummary({ network: net('n', 2, 3), currentInstances: rows, devices, detail, primary: rows[0] });
    expect(hub).toMatchObject({
      connected: true,
      runningCount: 2,
      instanceCount: 3,
      onlineCount: 2,
      deviceCount: 3,
      down: '1.5',
      downUnit: 'kB/s',
      up: '0',
      upUnit: 'B/s',
      latency: '10.0 ms',
      status: '已连接 · 2 台设备在线',
      ip: '10.9.9.9',
      proto: 'UDP',
      actionLabel: '添加设备',
    });
  });

  it('not connected and empty networks; address and protocol fallbacks', () => {
    const rows = [row('a', 'a', 'stopped', { ipv4: '10.1.0.2' }), row('b', 'b', 'created')];
    const idle = hubSummary({ ...base, network: net('n', 0, 2, { cidr: '10.1.0.0/24' }), currentInstances: rows, primary: rows[0], detail: { node: { listeners: ['tcp://x'] } } });
    expect([idle.status, idle.actionLabel, idle.ip, idle.proto, idle.connected]).toEqual(['未连接 · 2 个实例待启动', '连接网络', '10.1.0.2', 'TCP', false]);
    const empty = hubSummary({ ...base, network: net('n', 0, 0, { cidr: '10.1.0.0/24' }) });
    expect([empty.status, empty.ip, empty.name]).toEqual(['当前网络还没有实例', '10.1.0.0/24', 'n']);
  });

  it('latency: the detail first, else the mean of running rows', () => {
    const rows = [row('a', 'a', 'running', { avg_latency_ms: 10 }), row('b', 'b', 'running', { avg_latency_ms: 20 }), row('c', 'c', 'stopped', { avg_latency_ms: 900 })];
    expect(hubSummary({ ...base, network: net('n', 2, 3), currentInstances: rows, primary: rows[0] }).latency).toBe('15.0 ms');
    expect(hubSummary({ ...base, network: net('n', 2, 3), currentInstances: rows, primary: rows[0], detail: { metrics: { avg_latency_ms: 150 } } }).latency).toBe('150 ms');
  });

  it('engine label drops the build suffix', () => {
    expect(engineLabel({ node: { version: '2.6.4-8428a89d' } })).toBe('EasyTier 2.6.4');
    expect(engineLabel({ node: null })).toBe('EasyTier');
  });
});

describe('canvas layout', () => {
  const devs = (n) => Array.from({ length: n }, (_, i) => ({ id: String(i) }));
  it('has one position per shown device for every count, inside the canvas', () => {
    LAYOUTS.forEach((layout, n) => {
      expect(layout).toHaveLength(n);
      for (const [x, y] of layout) expect(x > 0 && x < 100 && y > 0 && y < 100).toBe(true);
    });
  });
  it.each([
    [9, 7, 7, 2, [50, 12.5], [50, 79]],
    [9, 5, 5, 4, [50, 12.5], [78, 68]],
    [1, 7, 1, 0, [50, 12.5], [50, 12.5]],
    [6, 7, 6, 0, [18, 28], [70, 82]],
  ])('%i devices with %i places: %i shown, %i hidden', (count, places, shown, hidden, first, last) => {
    const placed = placeDevices(devs(count), places);
    expect(placed).toHaveLength(shown);
    expect(hiddenCount(devs(count), places)).toBe(hidden);
    expect([placed[0].x, placed[0].y]).toEqual(first);
    expect([placed.at(-1).x, placed.at(-1).y]).toEqual(last);
  });
  it('draws a link from the hub anchor to the device centre', () => {
    expect(linkPath(50, 12.5, 1000, 800)).toBe('M 500 384 C 500 349.9 500 134.1 500 100');
    expect(linkPath(20, 48, 1000, 800)).toBe('M 500 384 C 395 384 305 384 200 384');
  });
});

describe('traffic line', () => {
  it('is empty with fewer than two samples', () => {
    expect(sparkPath({ metrics: { samples: [{ rx_bytes: 1, tx_bytes: 1 }] } }, 'rx')).toBe('');
    expect(sparkPath(null, 'rx')).toBe('');
  });
  it('is flat at height − 4 for equal samples and spans the margins otherwise', () => {
    const flat = { metrics: { samples: [{ rx_bytes: 5 }, { rx_bytes: 5 }] } };
    expect(sparkPath(flat, 'rx')).toBe('M 0.0 60.0 L 300.0 60.0');
    const rising = { metrics: { samples: [{ tx_bytes: 0 }, { tx_bytes: 50 }, { tx_bytes: 100 }] } };
    expect(sparkPath(rising, 'tx', 100, 20)).toBe('M 0.0 16.0 L 50.0 10.0 L 100.0 4.0');
  });
});

describe('device list filter', () => {
  const devices = [
    { name: 'macbook', ip: '10.126.126.3', path: '直连', statusLabel: '在线' },
    { name: 'aws-relay', ip: null, path: '中转', statusLabel: '高延迟' },
  ];
  it.each([
    ['  ', 2],
    ['p2p', 0],
    ['126.3', 1],
    ['直连', 1],
    ['MAC', 1],
    ['高延迟', 1],
  ])('filter %j keeps %i', (text, n) => {
    expect(filterDevices(devices, text)).toHaveLength(n);
  });
});
