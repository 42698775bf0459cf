// Rules shared by the address books: service kinds, form checks and probe targets.

export const SERVICE_KINDS = [
  { id: 'http', label: 'HTTP', port: 80, hint: '浏览器打开' },
  { id: 'https', label: 'HTTPS', port: 443, hint: '浏览器打开（自签证书会提示）' },
  { id: 'rdp', label: '远程桌面', port: 3389, hint: '调用 xfreerdp' },
  { id: 'ssh', label: 'SSH', port: 22, hint: '在新终端里 ssh' },
  { id: 'smb', label: '共享文件夹', port: 445, hint: 'xdg-open 打开 smb://主机' },
  { id: 'custom', label: '自定义', port: 0, hint: '只复制地址，不自动打开' },
];

export const kindOf = (id) => SERVICE_KINDS.find((k) => k.id === id) ?? SERVICE_KINDS[SERVICE_KINDS.length - 1];

/** The port after a kind change: an empty or default port follows the kind. */
export function portAfterKind(portText, oldKind, newKind) {
  const t = String(portText ?? '').trim();
  return t === '' || t === String(kindOf(oldKind).port) ? String(kindOf(newKind).port) : portText;
}

const portNumber = (text) => {
  const t = String(text ?? '').trim();
  return /^\d+$/.test(t) ? Number(t) : NaN;
};

export function serviceMaySave(f) {
  if (!f.name.trim() || !f.host.trim() || !f.instanceId) return false;
  const p = portNumber(f.port);
  return f.kind === 'custom' || (p >= 1 && p <= 65535);
}

export function serviceInput(f) {
  const p = portNumber(f.port);
  return {
    name: f.name.trim(),
    kind: f.kind,
    instanceId: f.instanceId.trim(),
    host: f.host.trim(),
    port: Number.isNaN(p) ? 0 : p,
    username: f.username.trim(),
    note: f.note.trim(),
  };
}

export function serviceTargets(services) {
  return services
    .filter((s) => s.instance_running && !String(s.instance_id ?? '').startsWith('__') && String(s.host ?? '').trim() !== '')
    .map((s) => ({ id: s.id, host: s.host, port: s.port }));
}

/** Servers with a tcp://host:port address; other schemes are not probed. */
export function serverTargets(servers) {
  const out = [];
  for (const s of servers) {
    const m = /^tcp:\/\/([^:/]+):(\d+)/.exec(String(s.addr ?? '').trim());
    if (m && Number(m[2]) <= 65535) out.push({ id: s.id, host: m[1], port: Number(m[2]) });
  }
  return out;
}

/** Why an access rule cannot be saved yet, said beside its disabled button; null when it can. */
export function ruleBlocker(f) {
  if (!f.name.trim()) return '先填规则名';
  if (!f.remoteCidr.trim()) return '先填远端网段';
  return ruleMaySave(f) ? null : '本机端口只能是 1–65535 的整数，或留空表示全部';
}

/** The access-rule form may save with a range, a name and a sensible port. */
export function ruleMaySave(f) {
  if (!f.name.trim() || !f.remoteCidr.trim()) return false;
  if (f.protocol === 'any') return true;
  const t = String(f.port ?? '').trim();
  if (t === '') return true;
  const p = portNumber(t);
  return p >= 1 && p <= 65535;
}

export function ruleInput(f) {
  const t = String(f.port ?? '').trim();
  return {
    name: f.name.trim(),
    enabled: Boolean(f.enabled),
    action: f.action,
    direction: f.direction,
    protocol: f.protocol,
    localPort: f.protocol === 'any' || t === '' ? null : Number(t),
    remoteCidr: f.remoteCidr.trim(),
    note: f.note.trim(),
  };
}

export const ruleInputOf = (r, over = {}) => ({
  name: r.name,
  enabled: r.enabled,
  action: r.action,
  direction: r.direction,
  protocol: r.protocol,
  localPort: r.local_port ?? null,
  remoteCidr: r.remote_cidr,
  note: r.note ?? '',
  ...over,
});
