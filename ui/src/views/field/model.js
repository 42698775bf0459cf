// The field screen's derivations without React: which network is current, which
// instance is the hub, the device cards and the hub's figures.
import { networkAddress } from '../../theme/instanceAddress.js';
import { costKind } from '../../theme/flags.js';
import { formatLatency, formatRate } from '../../theme/format.js';

const collator = new Intl.Collator('zh-CN');
const byName = (a, b) => collator.compare(String(a ?? ''), String(b ?? ''));

/** The key of the network to show after a new list arrived. */
export function pickCurrentKey(networks, currentKey) {
  const list = Array.isArray(networks) ? networks : [];
  if (currentKey !== null && currentKey !== undefined && list.some((n) => n.key === currentKey)) return currentKey;
  if (list.length === 0) return null;
  const sorted = [...list].sort((a, b) => (b.running ?? 0) - (a.running ?? 0) || (b.total ?? 0) - (a.total ?? 0) || byName(a.name, b.name));
  return sorted[0].key;
}

/** The dashboard rows of one network, in dashboard order. */
export function instancesOf(network, rows) {
  if (!network || !Array.isArray(rows)) return [];
  const ids = new Set(network.instance_ids ?? []);
  return rows.filter((r) => ids.has(r.id));
}

/** The hub instance: the first running one, else the first one, else null. */
export function primaryOf(rows) {
  if (!rows || rows.length === 0) return null;
  return rows.find((r) => r.state === 'running') ?? rows[0];
}

const TYPE_PATTERNS = [
  [['router', 'gateway', '网关', '路由'], 'router'],
  [['nas', 'server', 'relay', 'aws', 'cloud', '云', '中继'], 'server'],
  [['macbook', 'laptop', 'book', '笔记本'], 'laptop'],
  [['phone', 'iphone', 'android', 'mobile', '手机'], 'phone'],
  [['ipad', 'tablet', 'pad', '平板'], 'tablet'],
  [['tv', 'television', '电视'], 'tv'],
  [['print', '打印'], 'printer'],
  [['desktop', 'pc', 'work', '工作'], 'desktop'],
];

/** Device type from its name, with the instance kind or peer role as fallback hint. */
export function deviceType(name, hint) {
  const n = String(name ?? '').toLowerCase();
  for (const [patterns, type] of TYPE_PATTERNS) if (patterns.some((p) => n.includes(p))) return type;
  if (hint === 'proxy') return 'server';
  if (hint === 'relay') return 'router';
  return 'desktop';
}

export const PATH_LABELS = { p2p: '直连', relay: '中转', local: '本机' };

export function pathLabel(cost) {
  return typeof cost === 'string' && Object.hasOwn(PATH_LABELS, cost) ? PATH_LABELS[cost] : '路径未知';
}

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export function peerDevice(peer) {
  const hostname = String(peer.hostname ?? '').trim();
  const key = String(peer.key ?? '');
  const name = hostname || peer.ipv4 || key.replace(/^id:/, '');
  const unknownCost = costKind(peer.cost) === 'unknown';
  const high = isNum(peer.latency_ms) && peer.latency_ms > 80;
  return {
    id: `peer:${key}`,
    kind: 'peer',
    name,
    type: deviceType(name, peer.role),
    status: unknownCost || high ? 'warning' : 'online',
    statusLabel: unknownCost ? '路径未知' : high ? '高延迟' : '在线',
    ip: peer.ipv4 || null,
    latencyMs: isNum(peer.latency_ms) ? peer.latency_ms : null,
    path: pathLabel(peer.cost),
    proto: peer.tunnel_proto || null,
    role: peer.role,
    peerKey: key,
    x: 50,
    y: 12,
  };
}

const LOCAL_STATUS = { running: 'online', starting: 'warning', stopping: 'warning', faulted: 'fault', created: 'offline', stopped: 'offline' };

export function localDevice(row) {
  const running = row.state === 'running';
  return {
    id: `local:${row.id}`,
    kind: 'local',
    name: row.name,
    type: deviceType(row.name, row.kind),
    status: LOCAL_STATUS[row.state] ?? 'offline',
    statusLabel: running ? '本机在线' : row.state_label,
    ip: row.ipv4 || null,
    latencyMs: isNum(row.avg_latency_ms) ? row.avg_latency_ms : null,
    path: '本机',
    proto: row.kind === 'proxy' ? 'SOCKS5' : '本机',
    instanceId: row.id,
    x: 50,
    y: 12,
  };
}

const STATUS_RANK = { warning: 0, fault: 1, online: 2, offline: 3 };

/** Peers of the hub's kernel and the network's other local instances, attention first. */
export function deriveDevices(detail, currentInstances, primary) {
  const peers = (detail?.topology?.peers ?? []).map(peerDevice);
  const locals = (currentInstances ?? []).filter((r) => !primary || r.id !== primary.id).map(localDevice);
  return [...peers, ...locals].sort((a, b) => STATUS_RANK[a.status] - STATUS_RANK[b.status] || byName(a.name, b.name));
}

export const isUp = (d) => d.status === 'online' || d.status === 'warning';

/** A formatted rate split into its number and unit: "1.5 kB/s" → ["1.5", "kB/s"]. */
export function splitRate(bps) {
  const text = formatRate(bps);
  const i = text.indexOf(' ');
  if (i < 0) return [text || '0', 'B/s'];
  return [text.slice(0, i), text.slice(i + 1)];
}

export function hubSummary({ network, currentInstances, devices, detail, primary }) {
  const rows = currentInstances ?? [];
  const running = rows.filter((r) => r.state === 'running');
  const connected = running.length > 0;
  const onlineCount = devices.filter(isUp).length;
  const rx = rows.reduce((n, r) => n + (isNum(r.rate?.rx_bps) ? r.rate.rx_bps : 0), 0);
  const tx = rows.reduce((n, r) => n + (isNum(r.rate?.tx_bps) ? r.rate.tx_bps : 0), 0);
  const [down, downUnit] = splitRate(rx);
  const [up, upUnit] = splitRate(tx);

  let latency = detail?.metrics?.avg_latency_ms;
  if (!isNum(latency)) {
    const known = running.map((r) => r.avg_latency_ms).filter(isNum);
    latency = known.length ? known.reduce((a, b) => a + b, 0) / known.length : null;
  }

  let status;
  if (!network) status = '还没有网络';
  else if (connected) status = `已连接 · ${onlineCount} 台设备在线`;
  else if (rows.length > 0) status = `未连接 · ${rows.length} 个实例待启动`;
  else status = '当前网络还没有实例';

  const listeners = detail?.node?.listeners ?? [];
  const proto = listeners.some((l) => String(l).startsWith('udp://'))
    ? 'UDP'
    : listeners.some((l) => String(l).startsWith('tcp://'))
      ? 'TCP'
      : '—';

  let actionLabel = '去旧版创建';
  if (primary) actionLabel = connected ? '添加设备' : '连接网络';

  return {
    name: network?.name || '选择网络',
    status,
    connected,
    ip: networkAddress(detail?.node, primary?.ipv4, network?.cidr),
    latency: formatLatency(latency),
    proto,
    onlineCount,
    deviceCount: devices.length,
    down,
    downUnit,
    up,
    upUnit,
    instanceCount: rows.length,
    runningCount: running.length,
    actionLabel,
  };
}

/** The top bar's engine label: the kernel version of the hub's node without its build suffix. */
export function engineLabel(detail) {
  const v = detail?.node?.version;
  return v ? `EasyTier ${String(v).split('-')[0]}` : 'EasyTier';
}

// Card centres (x %, y %) for n shown devices.
export const LAYOUTS = [
  [],
  [[50, 12.5]],
  [[20, 34], [80, 34]],
  [[50, 12.5], [20, 66], [80, 66]],
  [[22, 26], [78, 26], [22, 68], [78, 68]],
  [[50, 12.5], [18, 30], [82, 30], [22, 68], [78, 68]],
  [[18, 28], [82, 28], [14, 60], [86, 60], [30, 82], [70, 82]],
  [[50, 12.5], [20, 29], [80, 29], [88, 47], [84, 64], [18, 67], [50, 79]],
];

export const WIDE_PLACES = 7;
export const NARROW_PLACES = 5;
export const HUB_CENTRE = [50, 48];

/** The devices the canvas has room for, each with its position. */
export function placeDevices(devices, places) {
  const shown = devices.slice(0, places);
  const layout = LAYOUTS[shown.length];
  return shown.map((d, i) => ({ ...d, x: layout[i][0], y: layout[i][1] }));
}

export function hiddenCount(devices, places) {
  return Math.max(0, devices.length - places);
}

/** The curved link from the hub to a device on a w × h canvas. */
export function linkPath(x, y, w, h) {
  const ax = 0.5 * w;
  const ay = 0.48 * h;
  const dx = (x / 100) * w;
  const dy = (y / 100) * h;
  const c1x = ax + 0.35 * (dx - ax);
  const c1y = ay + 0.12 * (dy - ay);
  const c2x = ax + 0.65 * (dx - ax);
  const c2y = ay + 0.88 * (dy - ay);
  const f = (v) => Math.round(v * 10) / 10;
  return `M ${f(ax)} ${f(ay)} C ${f(c1x)} ${f(c1y)} ${f(c2x)} ${f(c2y)} ${f(dx)} ${f(dy)}`;
}

/** The traffic line of one series of a detail's samples, or an empty text. */
export function sparkPath(detail, series, width = 300, height = 64) {
  const samples = detail?.metrics?.samples ?? [];
  if (samples.length < 2) return '';
  const values = samples.map((s) => Number(series === 'tx' ? s.tx_bytes : s.rx_bytes) || 0);
  const min = Math.min(...values);
  const max = Math.max(...values);
  const span = Math.max(1, max - min);
  const n = values.length;
  return values
    .map((v, i) => {
      const x = (i / (n - 1)) * width;
      const y = height - ((v - min) / span) * (height - 8) - 4;
      return `${i === 0 ? 'M' : 'L'} ${x.toFixed(1)} ${y.toFixed(1)}`;
    })
    .join(' ');
}

/** The device list's text filter. */
export function filterDevices(devices, text) {
  const q = String(text ?? '').trim().toLowerCase();
  if (q === '') return devices;
  return devices.filter((d) => [d.name, d.ip ?? '', d.path, d.statusLabel].join(' ').toLowerCase().includes(q));
}

export const TYPE_NAMES = {
  router: '路由器',
  server: '服务器',
  laptop: '笔记本',
  desktop: '台式机',
  phone: '手机',
  tablet: '平板',
  tv: '电视',
  printer: '打印机',
};
