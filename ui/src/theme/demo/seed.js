// The demo's seeded data. Page data (instances, kernels, live series, topology,
// node, routes, log) is made once per page; the books once per handle.
import { DAY, HOUR, MINUTE, utcSeconds } from './env.js';
import { APP_VERSION, DEMO_ARCH, DEMO_PLATFORM, PRIVATE_PEER, PUBLIC_PEER } from './platform.js';

export const LIVE_IDS = new Set(['inst-home', 'inst-nas']);
export const SERIES_CAPACITY = 300;

/** An instance record: the template with the given fields laid over it. */
export function instanceFromTemplate(id, name, loadMs, fields = {}, statusFields = {}) {
  const rec = {
    id,
    name,
    kind: 'tun',
    kernel_version: '2.6.4',
    network_name: name,
    ipv4: '10.126.126.10',
    dhcp: false,
    hostname: `quorbel-${name}`,
    listeners: { tcp: 11010, udp: 11010, wg: 11011, ws: false },
    peers: [{ uri: PUBLIC_PEER }],
    proxy_networks: [],
    status: {
      id,
      kernel_version: '2.6.4',
      state: 'running',
      rpc_unreachable: false,
      pid: 4321,
      rpc_port: 15890,
      since: utcSeconds(loadMs - 12 * MINUTE),
      restart_count: 0,
      ...statusFields,
    },
    state_label: '运行中',
    health: 'healthy',
    health_label: '健康',
    has_secret: true,
    running: { pid: 4321, rpc_port: 15890, log_path: `~/.quorbel/instances/${id}/logs/core.log`, job_attached: true },
    dir: `~/.quorbel/instances/${id}`,
    ...fields,
  };
  for (const [k, v] of Object.entries(rec)) if (v === undefined) delete rec[k];
  for (const [k, v] of Object.entries(rec.status)) if (v === undefined) delete rec.status[k];
  return rec;
}

const NOT_RUNNING = { health: 'down', health_label: '未运行', running: undefined };

function seedInstances(load) {
  return [
    instanceFromTemplate('inst-home', 'home-lan', load),
    instanceFromTemplate(
      'inst-game',
      'game-relay',
      load,
      { kind: 'relay', ipv4: undefined, peers: [{ uri: PRIVATE_PEER }], state_label: '启动失败', ...NOT_RUNNING },
      { state: 'faulted', fault: 'port_conflict', restart_count: 1, since: utcSeconds(load - 3 * HOUR), rpc_port: 0, pid: undefined },
    ),
    instanceFromTemplate('inst-office', 'office-lan', load, {
      ipv4: '10.144.7.21',
      listeners: { tcp: 11020, udp: 11020, wg: 11021, ws: false },
    }),
    instanceFromTemplate('inst-nas', 'nas-bridge', load, {
      kind: 'proxy',
      network_name: 'home-lan',
      ipv4: '10.126.126.30',
      listeners: { tcp: 11030, udp: 11030, wg: 0, ws: true },
      peers: [{ uri: PRIVATE_PEER }],
    }),
    instanceFromTemplate(
      'inst-lab',
      'lab-test',
      load,
      { ipv4: '10.200.0.4', peers: [], state_label: '已停止', ...NOT_RUNNING },
      { state: 'stopped', since: utcSeconds(load - 26 * HOUR) },
    ),
  ];
}

function seedSeries(load, random) {
  let tx = 1204318;
  let rx = 8912004;
  const samples = [];
  for (let e = 120; e >= 1; e -= 1) {
    const w = 0.5 + 0.5 * Math.sin((e / 14) * Math.PI);
    tx += Math.round(1800 + w * 42000 + random() * 6000);
    rx += Math.round(5200 + w * 96000 + random() * 9000);
    samples.push({ at_ms: load - e * 1000, tx_bytes: tx, rx_bytes: rx });
  }
  return { samples, tx, rx, tick: 0 };
}

export const MACBOOK = { key: 'id:2207', hostname: 'macbook', ipv4: '10.126.126.3', cost: 'p2p', latency_ms: 11.8, tunnel_proto: 'udp' };

function seedTopology() {
  return {
    peers: [
      { key: 'id:1893', hostname: 'office-nas', ipv4: '10.126.126.2', cost: 'p2p', latency_ms: 3.4, tunnel_proto: 'udp' },
      { ...MACBOOK },
      { key: 'id:3518', hostname: 'aws-relay', ipv4: '10.126.126.9', cost: 'relay', latency_ms: 58.2, tunnel_proto: 'tcp' },
    ],
    counts: { online: 3, p2p: 2, relay: 1, unknown: 0 },
  };
}

function seedNode() {
  return {
    hostname: 'quorbel-home',
    ipv4: '10.126.126.10',
    ipv4_cidr: '10.126.126.10/24',
    peer_id: '1114963682',
    version: '2.6.4-8428a89d',
    nat_type: 'symmetric',
    public_ip: '203.0.113.24',
    inst_id: '0f5c2b6e-8a41-4d2f-9b3e-6c1d7a9e4f20',
    listeners: ['tcp://0.0.0.0:11010', 'udp://0.0.0.0:11010'],
    proxy_cidrs: [],
  };
}

function route(ipv4, hostname, nextIp, nextHost, cost, pathLen, latency) {
  return {
    ipv4,
    hostname,
    proxy_cidrs: [],
    next_hop_ipv4: nextIp,
    next_hop_hostname: nextHost,
    cost,
    path_len: pathLen,
    path_latency_ms: latency,
  };
}

function seedRoutes() {
  return [
    route('10.126.126.10/24', 'quorbel-home', '-', 'Local', 'local', 0, 0),
    route('10.126.126.2/24', 'office-nas', 'DIRECT', 'DIRECT', 'p2p', 1, 4),
    route('10.126.126.9/24', 'aws-relay', '10.126.126.2', 'office-nas', 'relay', 2, 63),
  ];
}

const LOG_LINES = [
  '2026-01-05 16:03:01 INFO  easytier_core: tcp listener added: tcp://0.0.0.0:11010',
  '2026-01-05 16:03:01 INFO  easytier_core: udp listener added: udp://0.0.0.0:11010',
  '2026-01-05 16:03:02 WARN  easytier::arch: firewall rule setup failed: Access is denied. (os error 5)',
  '2026-01-05 16:03:02 INFO  easytier::peers: connecting to peer tcp://public.easytier.cn:11010',
  '2026-01-05 16:03:03 INFO  easytier::peers: peer connected: office-nas (10.126.126.2) via udp',
  '2026-01-05 16:03:04 INFO  easytier::peers: route table updated: 3 routes',
];

function seedKernels(load) {
  const dir = '~/.quorbel/kernels/easytier-2.6.4/';
  return [
    {
      version: '2.6.4',
      channel: 'stable',
      origin: 'local',
      os: DEMO_PLATFORM,
      arch: DEMO_ARCH,
      installed_at: utcSeconds(load - 26 * HOUR),
      is_stable: true,
      modified: false,
      capability_count: 78,
      capabilities: ['rpc-portal-whitelist', 'disable-env-parsing', 'config-dir'],
      limits: ['无 UDP FEC', '无 DHCPv6'],
      core_path: `${dir}easytier-core`,
      cli_path: `${dir}easytier-cli`,
      used_by: ['办公室'],
      is_default: true,
    },
  ];
}

/** Data set up once per page, when the shared module loads. */
export function createPageData(env) {
  const load = env.now();
  return {
    load,
    instances: seedInstances(load),
    series: seedSeries(load, env.random),
    topology: seedTopology(),
    node: seedNode(),
    routes: seedRoutes(),
    log: [...LOG_LINES],
    kernels: seedKernels(load),
  };
}

const MORNING = (min) => `2025-06-02T08:${String(min).padStart(2, '0')}:00Z`;

function stamps(min) {
  return { created_at: MORNING(min), updated_at: MORNING(min) };
}

/** Books, network notes and settings, set up once per handle. */
export function createBooks() {
  return {
    servers: [
      { id: 'srv-demo-1', name: '公共节点', addr: PUBLIC_PEER, note: '官方公共服务器，适合试用', ...stamps(10) },
      { id: 'srv-demo-2', name: '家里 NAS 中继', addr: 'tcp://nas.example.com:11010', note: '自建中继，放在家里的 NAS 上', ...stamps(12) },
    ],
    services: [
      service('svc-demo-1', '家里 NAS 管理页', 'http', '10.126.126.5', 5000, '', 'DSM 管理界面', 14),
      service('svc-demo-2', '办公室 Windows', 'rdp', '10.126.126.20', 3389, 'ops', '办公室的工作站', 16),
      {
        ...service('svc-demo-3', '开发机 SSH', 'ssh', '10.126.126.31', 22, 'dev', '游戏中继上的开发机', 18),
        instance_id: 'inst-game',
        instance_name: 'game-relay',
        instance_running: false,
      },
    ],
    acl: [
      rule('acl-demo-1', '允许访问 NAS 管理页', true, 'allow', 'in', 5000, '只放行虚拟网内的 NAS 管理页', 20),
      rule('acl-demo-2', '阻止远程桌面', true, 'block', 'in', 3389, '不让虚拟网里的机器连远程桌面', 22),
      rule('acl-demo-3', '允许 SSH 出站', false, 'allow', 'out', 22, '暂时关闭', 24),
    ],
    members: [
      member('mem-demo-1', '我', 'owner', 'inst-home', 'home-lan', '网络的创建者', null, 26),
      member('mem-demo-2', '小李的笔记本', 'member', 'inst-home', 'home-lan', '已发过一次邀请', MORNING(40), 28),
      member('mem-demo-3', '访客', 'guest', null, '', '临时来访的朋友', null, 30),
    ],
    networkNotes: new Map(),
    settings: {
      auto_start: false,
      resume_on_launch: true,
      log_retain_days: 14,
      base_dir: '~/.quorbel',
      app_version: APP_VERSION,
      platform: DEMO_PLATFORM,
      default_kernel_version: '2.6.4',
    },
  };
}

function service(id, name, kind, host, port, username, note, min) {
  return {
    id,
    name,
    kind,
    instance_id: 'inst-home',
    instance_name: 'home-lan',
    instance_running: true,
    host,
    port,
    username,
    note,
    address: `${host}:${port}`,
    ...stamps(min),
  };
}

function rule(id, name, enabled, action, direction, port, note, min) {
  return {
    id,
    name,
    enabled,
    action,
    direction,
    protocol: 'tcp',
    local_port: port,
    remote_cidr: '10.126.126.0/24',
    note,
    port_label: `tcp/${port}`,
    ...stamps(min),
  };
}

function member(id, name, role, instanceId, instanceName, note, invitedAt, min) {
  return {
    id,
    name,
    role,
    instance_id: instanceId,
    instance_name: instanceName,
    note,
    last_invited_at: invitedAt,
    ...stamps(min),
  };
}

export { DAY, HOUR };
