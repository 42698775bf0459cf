// Demo commands on instances and the views built from them.
import { utcSeconds } from './env.js';
import { codedError } from './failures.js';
import { instanceFromTemplate } from './seed.js';
import { makeShareLink } from '../shareLink.js';
import {
  DEMO_LATENCY_MS,
  emptyMetrics,
  emptyTopology,
  isLive,
  seededTopology,
  seriesDelta,
  seriesRate,
} from './live.js';

export const DEMO_SECRET = 'trial-peer-passcode';
const idOf = (args) => (args.instanceId === undefined ? 'inst-home' : args.instanceId);
const isRunning = (inst) => inst.status.state === 'running';

function recentText(row) {
  if (row.fault) return `${row.state_label}：${row.fault === 'port_conflict' ? '监听端口被占用' : '需要处理'}`;
  if (row.state === 'running') return `${row.state_label}：已启动 · ${row.ipv4 || '仅中转'}`;
  return `${row.state_label}：已停止`;
}

export function dashboardSummary(page, env, fast) {
  const now = env.now();
  const liveRate = seriesRate(page.series.samples);
  const rows = page.instances.map((inst) => {
    const active = isRunning(inst) && isLive(inst.id);
    const counts = active ? page.topology.counts : { online: 0, p2p: 0, relay: 0, unknown: 0 };
    const row = {
      id: inst.id,
      name: inst.name,
      kind: inst.kind,
      state: inst.status.state,
      state_label: inst.state_label,
      health: inst.health,
      health_label: inst.health_label,
      network_name: inst.network_name,
      ipv4: inst.ipv4 ?? null,
      ...counts,
      rate: active ? { ...liveRate } : { tx_bps: 0, rx_bps: 0 },
      traffic_source: active ? 'stats' : 'none',
      since: inst.status.since,
      restart_count: inst.status.restart_count,
      conflict_count: 0,
      stale_ms: 0,
      has_data: active,
    };
    if (active) row.avg_latency_ms = DEMO_LATENCY_MS;
    if (inst.status.fault) row.fault = inst.status.fault;
    return row;
  });
  const sum = (key) => rows.reduce((n, r) => n + r[key], 0);
  return {
    generated_at_ms: now,
    instances: rows,
    totals: {
      instances: rows.length,
      running: rows.filter((r) => r.state === 'running').length,
      idle: rows.filter((r) => r.state !== 'running').length,
      faulted: rows.filter((r) => r.fault).length,
      degraded: rows.filter((r) => r.health === 'degraded').length,
      online: sum('online'),
      p2p: sum('p2p'),
      relay: sum('relay'),
      unknown: sum('unknown'),
      tx_bps: rows.reduce((n, r) => n + r.rate.tx_bps, 0),
      rx_bps: rows.reduce((n, r) => n + r.rate.rx_bps, 0),
      avg_latency_ms: DEMO_LATENCY_MS,
      estimated: 0,
      conflicts: 0,
    },
    sampling: { sampled: 0, cached: rows.length, failed: 0, skipped: 0, fast: Boolean(fast) },
    recent: rows.slice(0, 6).map((row, i) => ({
      at_ms: now - i * 37000,
      level: row.fault ? 'warn' : 'info',
      kind: 'lifecycle',
      instance_id: row.id,
      instance_name: row.name,
      text: recentText(row),
    })),
    orphan_events: 0,
  };
}

function applyPatch(inst, patch) {
  if (typeof patch.name === 'string') inst.name = patch.name;
  if (typeof patch.networkName === 'string') inst.network_name = patch.networkName;
  if (['tun', 'relay', 'proxy'].includes(patch.kind)) inst.kind = patch.kind;
  if (typeof patch.socks5Port === 'number') {
    if (patch.socks5Port > 0) inst.socks5_port = patch.socks5Port;
    else delete inst.socks5_port;
  }
  if (typeof patch.ipv4 === 'string') {
    if (patch.ipv4 === '') delete inst.ipv4;
    else inst.ipv4 = patch.ipv4;
  }
  if (typeof patch.dhcp === 'boolean') inst.dhcp = patch.dhcp;
  if (Array.isArray(patch.peers) && patch.peers.every((p) => typeof p === 'string')) {
    inst.peers = patch.peers.map((uri) => ({ uri }));
  }
  if (patch.advanced !== undefined) inst.advanced = patch.advanced;
}

export function instanceCommands(page, env) {
  const find = (id) => {
    const inst = page.instances.find((i) => i.id === id);
    if (!inst) throw codedError('B1004', `实例 ${id} 不存在`);
    return inst;
  };
  const setState = (inst, state, label, health, healthLabel) => {
    inst.status.state = state;
    inst.state_label = label;
    inst.health = health;
    inst.health_label = healthLabel;
    return inst;
  };

  return {
    list_instances: () => page.instances,
    get_instance: (args) => find(idOf(args)),
    create_instance: ({ input = {} }) => {
      const now = env.now();
      const id = `inst-${now}`;
      const name = input.name || 'new-instance';
      const inst = instanceFromTemplate(
        id,
        name,
        now,
        {
          network_name: input.networkName || name,
          kind: input.kind || 'tun',
          ipv4: input.ipv4 || '10.126.126.20',
          dhcp: Boolean(input.dhcp),
          socks5_port: input.socks5Port,
          ...(Array.isArray(input.peers) ? { peers: input.peers.map((uri) => ({ uri })) } : {}),
          advanced: input.advanced,
          state_label: '已创建',
          health: 'down',
          health_label: '未运行',
          running: undefined,
        },
        { state: 'created', rpc_port: 0, since: utcSeconds(now), pid: undefined },
      );
      page.instances.push(inst);
      return inst;
    },
    update_instance: (args) => {
      const inst = find(idOf(args));
      applyPatch(inst, args.patch ?? {});
      return inst;
    },
    remove_instance: (args) => {
      const inst = find(idOf(args));
      page.instances = page.instances.filter((i) => i !== inst);
      return null;
    },
    start_instance: (args) => setState(find(idOf(args)), 'running', '运行中', 'healthy', '健康'),
    restart_instance: (args) => setState(find(idOf(args)), 'running', '运行中', 'healthy', '健康'),
    stop_instance: (args) => setState(find(idOf(args)), 'stopped', '已停止', 'down', '未运行'),
    preflight_instance: (args) => ({ id: idOf(args), ok: true, issues: [] }),
    share_instance: (args) => {
      const inst = page.instances.find((i) => i.id === idOf(args));
      if (!inst) throw codedError('B1004', '找不到该实例');
      const withSecret = Boolean(args.includeSecret);
      return {
        link: makeShareLink(inst, withSecret ? DEMO_SECRET : undefined),
        includes_secret: withSecret && Boolean(inst.has_secret),
      };
    },
    dashboard_summary: (args) => dashboardSummary(page, env, args.fast),
    instance_detail: (args) => {
      const id = idOf(args);
      const inst = page.instances.find((i) => i.id === id);
      if (!inst || !isRunning(inst) || !isLive(id)) {
        return { metrics: emptyMetrics(id), topology: emptyTopology(id), node: null };
      }
      return {
        metrics: {
          id,
          capacity: 300,
          samples: page.series.samples,
          rate: seriesDelta(page.series.samples),
          avg_latency_ms: DEMO_LATENCY_MS,
          traffic_source: 'stats',
        },
        topology: seededTopology(page, id),
        node: page.node,
      };
    },
    instance_metrics: (args) => {
      const id = idOf(args);
      if (!isLive(id)) return { id, capacity: 300, samples: [], rate: { tx_bps: 0, rx_bps: 0 } };
      return {
        id,
        capacity: 300,
        samples: page.series.samples,
        rate: seriesDelta(page.series.samples),
        avg_latency_ms: DEMO_LATENCY_MS,
      };
    },
    instance_topology: (args) => (isLive(idOf(args)) ? seededTopology(page, idOf(args)) : emptyTopology(idOf(args))),
    instance_node: (args) => (isLive(idOf(args)) ? page.node : null),
    instance_routes: (args) => (isLive(idOf(args)) ? page.routes : []),
    instance_log: (args) => ({
      path: `~/.quorbel/instances/${idOf(args)}/logs/core.log`,
      lines: page.log,
      truncated: false,
    }),
  };
}
