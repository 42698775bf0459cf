// Fixed demo data of the design lab and the pure rules its views share.

export const STATES = {
  running: { label: '运行中', tone: 'success' },
  stopped: { label: '已停止', tone: 'neutral' },
  fault: { label: '故障', tone: 'danger' },
};

export const INSTANCES = [
  { id: 'home-lan', name: 'home-lan', network: 'Home LAN', state: 'running', ip: '10.126.126.10', latency: 18, throughput: '↑ 11.2 · ↓ 42.6 kB/s' },
  { id: 'game-relay', name: 'game-relay', network: 'Home LAN', state: 'fault', ip: '—', latency: null, throughput: '↑ 0 · ↓ 0 kB/s' },
  { id: 'office-nas', name: 'office-nas', network: 'Office', state: 'running', ip: '10.20.0.4', latency: 42, throughput: '↑ 2.4 · ↓ 8.1 kB/s' },
  { id: 'lab-proxy', name: 'lab-proxy', network: 'Lab', state: 'stopped', ip: '—', latency: null, throughput: '↑ 0 · ↓ 0 kB/s' },
  { id: 'macbook', name: 'macbook', network: 'Home LAN', state: 'running', ip: '10.126.126.21', latency: 24, throughput: '↑ 0.8 · ↓ 3.5 kB/s' },
];

export const NETWORKS = [
  { id: 'home-lan', name: 'Home LAN', tone: 'success', status: '健康', meta: '3 个实例运行 · 9 个节点在线', detail: '10.126.126.0/24 · 2 台中转', note: '家里的主网络，游戏与 NAS 共用。' },
  { id: 'office', name: 'Office', tone: 'warning', status: '1 异常', meta: '1 个实例运行 · 4 个节点在线', detail: '10.20.0.0/24 · 1 台中转', note: '办公室 NAS 与打印机。' },
  { id: 'lab', name: 'Lab', tone: 'neutral', status: '已停止', meta: '0 个实例运行 · 0 个节点在线', detail: '10.99.0.0/24 · 无中转', note: '实验用的代理网络。' },
];

export const EVENTS = [
  { id: 1, time: '22:47', level: 'error', text: 'game-relay：端口 11010 被占用' },
  { id: 2, time: '22:45', level: 'info', text: 'home-lan 已启动' },
  { id: 3, time: '22:41', level: 'warning', text: 'office-nas 延迟升高到 120 ms' },
  { id: 4, time: '22:30', level: 'info', text: 'macbook 加入 Home LAN' },
];

export const WORKBENCH_TABS = [
  { id: 'overview', label: '概览' },
  { id: 'instances', label: '实例', count: 3 },
  { id: 'members', label: '成员', count: 2 },
  { id: 'services', label: '服务', count: 4 },
  { id: 'acl', label: '安全', count: 6 },
  { id: 'settings', label: '设置' },
];

export const THEME_OPTIONS = [
  { value: 'system', label: '跟随系统', icon: 'monitor' },
  { value: 'light', label: '浅色', icon: 'sun' },
  { value: 'dark', label: '深色', icon: 'moon' },
];

export const MODE_OPTIONS = [
  { value: 'tun', label: 'TUN 组网' },
  { value: 'proxy', label: '无 TUN 代理' },
  { value: 'relay', label: '仅中转' },
];

export const STATUS_FILTERS = [
  { value: 'all', label: '全部' },
  { value: 'running', label: '运行中' },
  { value: 'fault', label: '需处理' },
];

export const SWATCHES = [
  { label: '背景', token: '--v2-bg' },
  { label: '卡片', token: '--v2-surface-1' },
  { label: '强调', token: '--v2-accent' },
  { label: '成功', token: '--v2-success' },
  { label: '警告', token: '--v2-warning' },
  { label: '危险', token: '--v2-danger' },
  { label: '主文本', token: '--v2-text-1' },
];

export const NAV = [
  { group: '工作台', items: [
    { id: 'overview', label: '总览', icon: 'overview' },
    { id: 'networks', label: '网络', icon: 'networks' },
    { id: 'instances', label: '实例', icon: 'instances', badge: 5 },
  ] },
  { group: '系统', foldable: true, items: [
    { id: 'kernels', label: '内核', icon: 'kernels' },
    { id: 'servers', label: '地址簿', icon: 'servers' },
    { id: 'settings', label: '设置', icon: 'settings' },
    { id: 'diagnostics', label: '诊断', icon: 'diagnostics' },
  ] },
  { group: '实验室', items: [{ id: 'components', label: '组件库', icon: 'components' }] },
];

export const PAGES = NAV.flatMap((g) => g.items.map((it) => ({ ...it, group: g.group })));
export const pageById = (id) => PAGES.find((p) => p.id === id);

/** The page a location hash names; anything that is not a known page shows the overview. */
export function pageFromHash(hash) {
  const h = typeof hash === 'string' ? hash : '';
  if (!h.startsWith('#/lab/')) return 'overview';
  const id = h.slice('#/lab/'.length).split('?')[0];
  return pageById(id) ? id : 'overview';
}

/** The theme preference after the given one: system → light → dark → system. */
export function nextTheme(pref) {
  const i = THEME_OPTIONS.findIndex((o) => o.value === pref);
  return THEME_OPTIONS[(i + 1) % THEME_OPTIONS.length].value;
}

/** Whether an instance passes the status filter and the search text. */
export function instancePasses(inst, status, search) {
  if (status !== 'all' && inst.state !== status) return false;
  const q = String(search ?? '').trim().toLowerCase();
  if (!q) return true;
  return `${inst.name} ${inst.network} ${inst.ip}`.toLowerCase().includes(q);
}

const collator = new Intl.Collator('zh-CN');

/** Orders two sort values: numbers as numbers, anything else as zh-CN text. */
export function compareValues(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(String(a ?? ''), String(b ?? ''));
}

/** The next sort after a click on a header: ascending first, a repeat click flips. */
export function nextSort(sort, key) {
  if (sort && sort.key === key) return { key, dir: sort.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: 'asc' };
}

/** Rows sorted by a column's sort value; the given order while nothing is sorted. Stable. */
export function sortRows(rows, columns, sort) {
  if (!sort) return rows;
  const col = columns.find((c) => c.key === sort.key);
  if (!col || !col.sortValue) return rows;
  const sign = sort.dir === 'desc' ? -1 : 1;
  return rows
    .map((row, i) => ({ row, i }))
    .sort((x, y) => sign * compareValues(col.sortValue(x.row), col.sortValue(y.row)) || x.i - y.i)
    .map((x) => x.row);
}

/** Palette items matching a query, grouped in the order their groups first occur. */
export function paletteGroups(items, query) {
  const q = String(query ?? '').trim().toLowerCase();
  const hits = items.filter((it) => !q || `${it.label} ${it.keywords ?? ''}`.toLowerCase().includes(q));
  const groups = [];
  for (const it of hits) {
    const name = it.group ?? '命令';
    let g = groups.find((x) => x.name === name);
    if (!g) groups.push((g = { name, items: [] }));
    g.items.push(it);
  }
  return groups;
}

/** Keeps only the digits of a typed text. */
export const digitsOnly = (text) => String(text ?? '').replace(/\D+/g, '');

/** Latency as shown: "{n} ms" or "—". */
export const latencyText = (ms) => (typeof ms === 'number' ? `${ms} ms` : '—');
