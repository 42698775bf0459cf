// The instance dialog's form: new and edited values, scenarios, the link import and
// the inputs it sends. Pure, so the rules can be checked without a page.
import { countChangedFlags, defaultAdvancedFlags, isShareLink, parseShareLink } from '../../theme/index.js';
import { LINK_WITHOUT_NAME, NOT_A_LINK } from '../../theme/shareLink.js';

export const SCENARIOS = [
  { id: 'join', mark: '↪', title: '加入已有网络', desc: '朋友发来一条 qrb:// 链接，粘贴即可入网。', badge: '推荐先选这个' },
  { id: 'create', mark: '＋', title: '创建新网络', desc: '当第一台节点：定好网络名与密钥，再让其他人加入。', badge: null },
  { id: 'server', mark: '◎', title: '连接服务器节点', desc: '已有公网服务器 / 中转节点，填地址后通过 TUN 组网。', badge: null },
  { id: 'proxy', mark: '◌', title: '仅开 SOCKS5 代理', desc: '不创建虚拟网卡、不需要管理员；本机应用走代理进虚拟网。', badge: '免提权' },
];

export const STEPS = ['基础', '网络', '传输', '确认'];
export const KIND_LABELS = { tun: 'TUN 组网', proxy: '无 TUN 代理', relay: '仅中转' };

export function newForm() {
  return {
    name: '',
    networkName: '',
    secret: '',
    kind: 'tun',
    socks5Port: '1080',
    ipv4: '',
    dhcp: true,
    kernelVersion: '',
    tcp: '11010',
    udp: '11010',
    wg: '0',
    ws: false,
    peers: '',
    proxyNetworks: '',
    advanced: defaultAdvancedFlags(),
  };
}

export function formOf(view) {
  return {
    name: view.name ?? '',
    networkName: view.network_name ?? '',
    secret: '',
    kind: view.kind ?? 'tun',
    socks5Port: String(view.socks5_port ?? 1080),
    ipv4: view.ipv4 ?? '',
    dhcp: Boolean(view.dhcp),
    kernelVersion: view.kernel_version ?? '',
    tcp: String(view.listeners?.tcp ?? 11010),
    udp: String(view.listeners?.udp ?? 11010),
    wg: String(view.listeners?.wg ?? 0),
    ws: Boolean(view.listeners?.ws),
    peers: (view.peers ?? []).map((p) => p.uri).join('\n'),
    proxyNetworks: (view.proxy_networks ?? []).map((p) => p.cidr).join('\n'),
    advanced: { ...defaultAdvancedFlags(), ...(view.advanced ?? {}) },
  };
}

/** A fresh form set up for a scenario; the first saved server fills the peers where asked. */
export function scenarioForm(id, servers) {
  const form = newForm();
  const first = servers?.[0]?.addr ?? '';
  if (id === 'server') form.peers = first;
  if (id === 'proxy') {
    form.kind = 'proxy';
    form.socks5Port = '1080';
    form.peers = first;
  }
  return form;
}

export function listOf(text) {
  return String(text ?? '')
    .split(/[\n\r,]+/)
    .map((s) => s.trim())
    .filter(Boolean);
}

export function portOf(text, fallback) {
  const t = String(text ?? '').trim();
  if (!/^\d+$/.test(t)) return fallback;
  const n = Number(t);
  return n <= 65535 ? n : fallback;
}

/** The keys the dialog shows, each with the wizard step that holds it. */
export const FIELD_STEPS = {
  name: 0,
  networkName: 0,
  secret: 0,
  kernelVersion: 0,
  ipv4: 1,
  socks5Port: 1,
  peers: 1,
  proxyNetworks: 1,
  tcp: 2,
  udp: 2,
  wg: 2,
};
export const DIALOG_FIELDS = Object.keys(FIELD_STEPS);

/** The wizard step that holds a form key; the flags are on the transport step. */
export const stepOfField = (key) => (Object.hasOwn(FIELD_STEPS, key) ? FIELD_STEPS[key] : 2);

/** Why the wizard cannot go on from its first step (or save), else null. */
export function blockedReason(form, { editing }) {
  if (form.name.trim() === '') return '先填名称';
  if (!editing && form.secret.trim() === '') return form.secret === '' ? '先填密钥' : '密钥不能只有空格';
  return null;
}

export const adjustedFlags = (form) => countChangedFlags(form.advanced);

export function readiness(form, { editing, saving }) {
  const name = form.name.trim() !== '';
  const secret = editing || form.secret.trim() !== '';
  return { name, secret, maySubmit: name && secret && !saving };
}

const staticAddress = (form) => (form.kind === 'tun' || form.kind === 'proxy') && !form.dhcp;

function common(form) {
  return {
    listeners: { tcp: portOf(form.tcp, 11010), udp: portOf(form.udp, 11010), wg: portOf(form.wg, 0), ws: Boolean(form.ws) },
    peers: listOf(form.peers),
    proxyNetworks: listOf(form.proxyNetworks),
    socks5Port: form.kind === 'proxy' ? portOf(form.socks5Port, 1080) : 0,
    dhcp: form.kind === 'relay' ? false : Boolean(form.dhcp),
  };
}

/** The input of `create_instance`. */
export function createInput(form) {
  const c = common(form);
  const input = { name: form.name.trim(), networkName: form.networkName.trim() || form.name.trim(), secret: form.secret.trim(), kind: form.kind };
  const ip = form.ipv4.trim();
  if (staticAddress(form) && ip !== '') input.ipv4 = ip;
  input.dhcp = c.dhcp;
  input.socks5Port = c.socks5Port;
  const kernel = form.kernelVersion.trim();
  if (kernel !== '') input.kernelVersion = kernel;
  return { ...input, listeners: c.listeners, peers: c.peers, proxyNetworks: c.proxyNetworks, advanced: form.advanced };
}

/** The patch of `update_instance`; the secret only when one was typed. */
export function updatePatch(form) {
  const c = common(form);
  const name = form.name.trim();
  const patch = {
    name,
    networkName: form.networkName.trim() || name,
    kind: form.kind,
    ipv4: staticAddress(form) ? form.ipv4.trim() : '',
    dhcp: c.dhcp,
    socks5Port: c.socks5Port,
  };
  const kernel = form.kernelVersion.trim();
  if (kernel !== '') patch.kernelVersion = kernel;
  Object.assign(patch, { listeners: c.listeners, peers: c.peers, proxyNetworks: c.proxyNetworks, advanced: form.advanced });
  const secret = form.secret.trim();
  if (secret !== '') patch.secret = secret;
  return patch;
}

/** Fills the form from a share link: {form, message}; the kind is never taken from it. */
export function importLink(form, text) {
  if (!isShareLink(text)) return { form, message: '不是 qrb:// 链接' };
  let link;
  try {
    link = parseShareLink(text);
  } catch (err) {
    const own = err?.message === LINK_WITHOUT_NAME || err?.message === NOT_A_LINK;
    return { form, message: own ? err.message : '解析失败' };
  }
  if (!link) return { form, message: '解析失败' };
  const l = link.listeners ?? {};
  return {
    form: {
      ...form,
      name: link.name || form.name,
      networkName: link.network_name || link.name || form.networkName,
      secret: link.secret ? link.secret : form.secret,
      ipv4: link.ipv4 || '',
      dhcp: typeof link.dhcp === 'boolean' ? link.dhcp : true,
      tcp: String(l.tcp ?? 11010),
      udp: String(l.udp ?? 11010),
      wg: String(l.wg ?? 0),
      ws: Boolean(l.ws),
      peers: (link.peers ?? []).join('\n'),
      proxyNetworks: (link.proxy_networks ?? []).join('\n'),
    },
    message: '已填入',
  };
}

/** Appends addresses not yet among the trimmed, non-empty lines. */
export function appendPeers(text, addrs) {
  const lines = listOf(text.replace(/,/g, '\n'));
  const have = new Set(lines);
  for (const a of addrs) {
    const t = String(a).trim();
    if (t && !have.has(t)) {
      lines.push(t);
      have.add(t);
    }
  }
  return lines.join('\n');
}
