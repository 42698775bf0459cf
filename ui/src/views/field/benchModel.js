// The workbenches' tables and rules without React: labels, the trend chart, the
// service, member and rule forms and the records they send.

export const INSTANCE_TABS = [
  ['traffic', '流量'],
  ['routes', '路由'],
  ['logs', '日志'],
  ['config', '配置'],
];

export const NETWORK_TABS = [
  ['overview', '概览'],
  ['members', '成员'],
  ['services', '服务'],
  ['security', '安全'],
  ['routes', '路由'],
  ['logs', '日志'],
];

export function kindLabel(kind) {
  if (kind === 'proxy') return 'SOCKS5';
  if (kind === 'tun') return 'TUN';
  return String(kind ?? '');
}

const COSTS = { local: '本机', p2p: '直连', relay: '中继' };
export function routeCostLabel(cost) {
  return typeof cost === 'string' && Object.hasOwn(COSTS, cost) ? COSTS[cost] : '未知';
}

const NATS = {
  unknown: '未知',
  open_internet: '公网开放',
  no_pat: '无 PAT',
  full_cone: '全锥形',
  restricted: '受限锥形',
  port_restricted: '端口受限',
  symmetric: '对称型',
  sym_udp_firewall: '对称 UDP + 防火墙',
  symmetric_easy_inc: '对称（Easy 入）',
  symmetric_easy_dec: '对称（Easy 出）',
};
export function natLabel(nat) {
  if (nat === undefined || nat === null) return '—';
  if (typeof nat === 'object') return 'other' in nat ? String(nat.other ?? '') : '—';
  return Object.hasOwn(NATS, nat) ? NATS[nat] : String(nat);
}

/** One trend line of the counters in a 720 × 190 drawing, or an empty text. */
export function trendPath(samples, key) {
  const values = (samples ?? []).map((s) => Number(s[key]) || 0);
  if (values.length < 2) return '';
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const range = Math.max(1, hi - lo);
  const n = values.length;
  return values
    .map((v, i) => `${i === 0 ? 'M' : 'L'} ${((i / (n - 1)) * 720).toFixed(1)} ${(190 - ((v - lo) / range) * 182 - 4).toFixed(1)}`)
    .join(' ');
}

export function routeName(r) {
  return r.hostname || r.ipv4 || '未知目标';
}

export function nodeIdShort(id) {
  if (!id) return '—';
  const s = String(id);
  // An ellipsis only where something was cut.
  return s.length > 14 ? `${s.slice(0, 14)}…` : s;
}

// ---- Services ----

export const SERVICE_KINDS = [
  ['http', 'HTTP', 80, '浏览器打开'],
  ['https', 'HTTPS', 443, '浏览器打开'],
  ['rdp', '远程桌面', 3389, '调用 xfreerdp'],
  ['ssh', 'SSH', 22, '在新终端里 ssh'],
  ['smb', '共享文件夹', 445, 'xdg-open 打开'],
  ['custom', '自定义', 0, '只复制地址'],
];
const kindRow = (kind) => SERVICE_KINDS.find((k) => k[0] === kind) ?? SERVICE_KINDS[5];
export const serviceKindLabel = (kind) => kindRow(kind)[1];
export const serviceDefaultPort = (kind) => kindRow(kind)[2];
export const serviceKindHint = (kind) => kindRow(kind)[3];

/** The port after a kind change: an empty or default port follows the kind, a typed one stays. */
export function portForKind(port, oldKind, newKind) {
  const p = String(port ?? '').trim();
  if (p === '' || p === String(serviceDefaultPort(oldKind))) return String(serviceDefaultPort(newKind));
  return port;
}

const portNumber = (text) => {
  const t = String(text ?? '').trim();
  return /^\d+$/.test(t) ? Number(t) : NaN;
};

export function serviceValid(f) {
  if (String(f.name).trim() === '' || String(f.host).trim() === '' || !f.instanceId) return false;
  if (f.kind === 'custom') return true;
  const n = portNumber(f.port);
  return n >= 1 && n <= 65535;
}

export function serviceInput(f) {
  const n = portNumber(f.port);
  return {
    name: f.name.trim(),
    kind: f.kind,
    instanceId: f.instanceId,
    host: f.host.trim(),
    port: Number.isNaN(n) ? 0 : n,
    username: f.username.trim(),
    note: f.note.trim(),
  };
}

// ---- Members ----

export const ROLES = [
  ['owner', '所有者', '本机主人，默认信任', 'accent'],
  ['member', '成员', '正常参与者', 'teal'],
  ['guest', '访客', '默认拒绝，需要显式放行', 'warning'],
];
export const roleRow = (role) => ROLES.find((r) => r[0] === role) ?? [role, String(role ?? ''), '', ''];

export function defaultInstanceId(currentRows, allRows) {
  return currentRows?.[0]?.id ?? allRows?.[0]?.id ?? '';
}

export function memberInput(f) {
  return { name: f.name.trim(), role: f.role, instanceId: f.instanceId ? f.instanceId : null, note: f.note.trim() };
}

export function invitedText(value) {
  if (value === undefined || value === null || value === '') return '—';
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? String(value) : d.toLocaleString();
}

// ---- Local rules ----

export const ACTION_LABELS = { allow: '允许', block: '阻止' };
export const DIRECTION_LABELS = { in: '入站', out: '出站' };
export const PROTOCOL_LABELS = { tcp: 'TCP', udp: 'UDP', any: '任意' };

export function defaultRuleForm() {
  return { name: '', enabled: true, action: 'allow', direction: 'in', protocol: 'tcp', port: '', remoteCidr: '10.126.126.0/24', note: '' };
}

export function ruleForm(rule) {
  return {
    name: rule.name ?? '',
    enabled: Boolean(rule.enabled),
    action: rule.action,
    direction: rule.direction,
    protocol: rule.protocol,
    port: rule.local_port === undefined || rule.local_port === null ? '' : String(rule.local_port),
    remoteCidr: rule.remote_cidr ?? '',
    note: rule.note ?? '',
  };
}

/** Why a rule cannot be saved yet, said beside its disabled button; null when it can. */
export function ruleBlocker(f) {
  if (f.name.trim() === '') return '先填规则名';
  if (f.remoteCidr.trim() === '') return '先填远端网段';
  return ruleValid(f) ? null : '本机端口只能是 1–65535 的整数，或留空表示全部';
}

export function ruleValid(f) {
  if (f.name.trim() === '' || f.remoteCidr.trim() === '') return false;
  if (f.protocol === 'any' || f.port.trim() === '') return true;
  const n = portNumber(f.port);
  return n >= 1 && n <= 65535;
}

export function ruleInput(f) {
  const blank = f.protocol === 'any' || f.port.trim() === '';
  return {
    name: f.name.trim(),
    enabled: f.enabled,
    action: f.action,
    direction: f.direction,
    protocol: f.protocol,
    localPort: blank ? null : portNumber(f.port),
    remoteCidr: f.remoteCidr.trim(),
    note: f.note.trim(),
  };
}

/** A stored rule with its switch flipped, every other field as it is stored. */
export function toggledRuleInput(rule) {
  return {
    name: rule.name,
    enabled: !rule.enabled,
    action: rule.action,
    direction: rule.direction,
    protocol: rule.protocol,
    localPort: rule.local_port ?? null,
    remoteCidr: rule.remote_cidr,
    note: rule.note ?? '',
  };
}

/** The apply confirmation; with nothing enabled it says that the old rules are cleared. */
export function applyQuestion(enabledCount) {
  const head = `将重写本机防火墙里全部「Quorbel ACL」规则（本次 ${enabledCount} 条）。`;
  const zero = enabledCount === 0 ? '\n\n没有启用的规则：之前写入防火墙的「Quorbel ACL」规则会全部清除。' : '';
  return `${head}${zero}\n\n只影响这台电脑，不会改动其他成员。继续？`;
}
