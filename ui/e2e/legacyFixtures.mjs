// Backend answers for the legacy interface's browser tests: a small world of
// instances in the shapes the native backend sends, and the page that shows them.
import { openPage } from './harness.mjs';

export const NOW = Date.now();

export function instance(id, over = {}) {
  const state = over.state ?? 'running';
  return {
    id,
    name: id,
    kind: 'tun',
    kernel_version: '2.6.4',
    network_name: 'lab',
    ipv4: '10.1.0.2',
    dhcp: false,
    hostname: `host-${id}`,
    listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false },
    peers: [{ uri: 'tcp://198.51.100.7:11010' }],
    proxy_networks: [],
    advanced: {},
    status: { id, kernel_version: '2.6.4', state, rpc_unreachable: false, rpc_port: 15888, since: '2026-01-05T08:00:00Z', restart_count: 0, ...(over.fault ? { fault: over.fault } : {}) },
    state_label: state === 'running' ? '运行中' : '已停止',
    health: state === 'running' ? 'healthy' : 'down',
    health_label: state === 'running' ? '健康' : '未运行',
    has_secret: true,
    dir: `/home/u/.quorbel/instances/${id}`,
    subnet_conflicts_with: [],
    ...over,
  };
}

export function dashRow(view, over = {}) {
  const running = view.status.state === 'running';
  return {
    id: view.id,
    name: view.name,
    kind: view.kind,
    state: view.status.state,
    state_label: view.state_label,
    health: view.health,
    health_label: view.health_label,
    network_name: view.network_name,
    ipv4: view.ipv4 ?? '',
    online: running ? 2 : 0,
    p2p: running ? 1 : 0,
    relay: running ? 1 : 0,
    unknown: 0,
    rate: { tx_bps: running ? 2048 : 0, rx_bps: running ? 4096 : 0 },
    avg_latency_ms: running ? 24.5 : undefined,
    traffic_source: running ? 'stats' : 'none',
    since: view.status.since,
    restart_count: 0,
    ...(view.status.fault ? { fault: view.status.fault } : {}),
    conflict_count: 0,
    stale_ms: 0,
    has_data: running,
    ...over,
  };
}

export function summaryOf(rows, over = {}) {
  const totals = { instances: rows.length, running: 0, idle: 0, faulted: 0, degraded: 0, online: 0, p2p: 0, relay: 0, unknown: 0, tx_bps: 0, rx_bps: 0, estimated: 0, conflicts: 0 };
  for (const r of rows) {
    if (r.state === 'running') totals.running += 1;
    else totals.idle += 1;
    if (r.fault) totals.faulted += 1;
    for (const k of ['online', 'p2p', 'relay', 'unknown']) totals[k] += r[k];
    totals.tx_bps += r.rate.tx_bps;
    totals.rx_bps += r.rate.rx_bps;
  }
  return {
    generated_at_ms: Date.now(),
    instances: rows,
    totals: { ...totals, avg_latency_ms: 24.5 },
    sampling: { sampled: rows.length, cached: 0, failed: 0, skipped: 0, fast: false },
    recent: [],
    orphan_events: 0,
    ...over,
  };
}

export const SYSTEM = {
  app_version: '2.1.0',
  platform: 'linux',
  base_dir: '/home/u/.quorbel',
  elevated: false,
  secret_strength: 'weak_file',
  default_kernel_version: '2.6.4',
  kernel_download_enabled: true,
  instance_count: 3,
  running_count: 1,
};

export const SETTINGS = {
  auto_start: false,
  resume_on_launch: true,
  log_retain_days: 14,
  base_dir: '/home/u/.quorbel',
  app_version: '2.1.0',
  platform: 'linux',
  default_kernel_version: '2.6.4',
};

/** Host answers for a world of a running TUN node, a stopped TUN node and a stopped relay. */
export function world(extra = {}) {
  const views = [instance('alpha'), instance('beta', { state: 'stopped' }), instance('relay-1', { state: 'stopped', kind: 'relay', ipv4: undefined })];
  const rows = views.map((v) => dashRow(v));
  return {
    views,
    answers: {
      system_info: { ok: SYSTEM },
      list_instances: { ok: views },
      dashboard_summary: { ok: summaryOf(rows) },
      list_networks: { ok: [{ key: 'lab', name: 'lab', instance_ids: views.map((v) => v.id), total: 3, running: 1, note: '', cidr: null }] },
      get_settings: { ok: SETTINGS },
      share_instance: { ok: { link: 'qrb://eyJuYW1lIjoiYWxwaGEifQ', includes_secret: false } },
      ...extra,
    },
  };
}

/** The legacy interface at 1366 px wide, once its shell is drawn. */
export async function openLegacy(h, options = {}, height = 860) {
  const p = await openPage(h, options);
  await p.page.setViewportSize({ width: 1366, height });
  await p.page.goto(`${h.url}#/legacy`);
  await p.page.waitForSelector('.legacy-app');
  return p;
}

/** A button of the side navigation by its exact label. */
export const nav = (page, label) => page.locator('.appnav').getByRole('button', { name: label, exact: true });
