// The instance form shared by the create-and-join dialog and the instance editor:
// defaults, the enabling rules and the records sent to the backend.
import { countChangedFlags, defaultAdvancedFlags } from '../../theme/flags.js';
import { isShareLink, parseShareLink } from '../../theme/shareLink.js';

export const FIXED_LISTENERS = { tcp: 11010, udp: 11010, wg: 0, ws: false };
export const NOT_A_SHARE_LINK = '不是 qrb:// 或 qrbeasytier:// 链接';

export function defaultForm() {
  return {
    name: '',
    networkName: '',
    secret: '',
    kind: 'tun',
    dhcp: true,
    ipv4: '',
    socks5Port: '1080',
    kernelVersion: '',
    peers: '',
    advanced: defaultAdvancedFlags(),
  };
}

const trim = (v) => String(v ?? '').trim();

/** Pieces of a list typed one per line or separated by commas; blanks dropped. */
export function splitList(text) {
  return String(text ?? '')
    .split(/[\n,]/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export const staticIpRequired = (f) => (f.kind === 'tun' || f.kind === 'proxy') && !f.dhcp;

export function socksOk(f) {
  if (f.kind !== 'proxy') return true;
  const s = trim(f.socks5Port);
  if (!/^\d+$/.test(s)) return false;
  const n = Number(s);
  return n >= 1 && n <= 65535;
}

export function effectiveNetworkName(f) {
  return trim(f.networkName) || trim(f.name);
}

export function setupValid(f, busy) {
  return trim(f.name) !== '' && trim(f.secret) !== '' && (!staticIpRequired(f) || trim(f.ipv4) !== '') && socksOk(f) && !busy;
}

export function editorValid(f, busy) {
  return trim(f.name) !== '' && (!staticIpRequired(f) || trim(f.ipv4) !== '') && socksOk(f) && !busy;
}

/** Why the create button is disabled, else null. */
export function setupBlocker(f) {
  if (trim(f.name) === '') return '先填实例名';
  if (trim(f.secret) === '') return f.secret === '' ? '先填网络密钥' : '网络密钥不能只有空格';
  return addressBlocker(f);
}

/** Why the editor's save is disabled (the busy state aside), else null. */
export function editorBlocker(f) {
  if (trim(f.name) === '') return '先填实例名';
  return addressBlocker(f);
}

function addressBlocker(f) {
  if (staticIpRequired(f) && trim(f.ipv4) === '') return '手动指定地址时要填静态 IPv4';
  if (!socksOk(f)) return 'SOCKS5 端口只能是 1–65535';
  return null;
}

/** The keys the create dialog shows. */
export const SETUP_FIELDS = ['name', 'networkName', 'secret', 'ipv4', 'socks5Port', 'kernelVersion', 'peers'];
/** The keys the instance editor shows. */
export const EDITOR_FIELDS = [...SETUP_FIELDS, 'tcp', 'udp', 'wg', 'proxyNetworks'];

export function nameClash(mode, f, networks) {
  const name = effectiveNetworkName(f);
  return mode === 'create' && name !== '' && (networks ?? []).some((n) => n.name === name);
}

export const changedFlags = (f) => countChangedFlags(f.advanced);

/** The create record, keys in the order the backend documents them. */
export function buildCreateInput(f, payload) {
  const input = {
    name: trim(f.name),
    networkName: effectiveNetworkName(f),
    secret: trim(f.secret),
    kind: f.kind,
  };
  if (staticIpRequired(f)) input.ipv4 = trim(f.ipv4);
  input.dhcp = f.kind === 'relay' ? false : Boolean(f.dhcp);
  input.socks5Port = f.kind === 'proxy' ? Number(trim(f.socks5Port)) : 0;
  const kv = trim(f.kernelVersion);
  if (kv !== '') input.kernelVersion = kv;
  input.listeners = linkListeners(payload) ?? { ...FIXED_LISTENERS };
  input.peers = splitList(f.peers);
  input.proxyNetworks = Array.isArray(payload?.proxy_networks) ? [...payload.proxy_networks] : [];
  input.advanced = { ...f.advanced };
  return input;
}

/** The listeners a decoded link brings, or null. */
export function linkListeners(payload) {
  const l = payload?.listeners;
  if (!l || typeof l !== 'object') return null;
  return { tcp: l.tcp, udp: l.udp, wg: l.wg, ws: l.ws };
}

/** A pasted link read into the form; throws an Error with the message to show. */
export function decodeLink(text) {
  if (!isShareLink(text)) throw new Error(NOT_A_SHARE_LINK);
  let payload;
  try {
    payload = parseShareLink(text);
  } catch (e) {
    throw new Error(e && e.message ? e.message : String(e));
  }
  const form = {
    ...defaultForm(),
    name: payload.name ?? '',
    networkName: payload.network_name || payload.name || '',
    secret: payload.secret ?? '',
    kind: ['proxy', 'relay', 'tun'].includes(payload.kind) ? payload.kind : 'tun',
    dhcp: payload.dhcp === undefined || payload.dhcp === null ? true : Boolean(payload.dhcp),
    ipv4: payload.ipv4 ?? '',
    peers: Array.isArray(payload.peers) ? payload.peers.join('\n') : '',
  };
  return { payload, form };
}

/** The peers text with an address-book address added unless it is already there. */
export function insertPeer(text, addr) {
  const current = String(text ?? '');
  if (splitList(current).includes(addr)) return current;
  if (current.trim() === '') return addr;
  return `${current.replace(/\s+$/, '')}\n${addr}`;
}

export function kernelLabel(k) {
  return k.is_stable ? `${k.version}（stable）` : `${k.version}（${k.channel}）`;
}

/** Digits only, as the SOCKS5 field keeps them while typing. */
export const digitsOnly = (text) => String(text ?? '').replace(/\D+/g, '');

// ---- The instance editor ----

/** The editor's form filled from a stored instance. */
export function editorForm(view) {
  const l = view.listeners ?? {};
  return {
    name: view.name ?? '',
    networkName: view.network_name ?? '',
    secret: '',
    kind: view.kind ?? 'tun',
    dhcp: Boolean(view.dhcp),
    ipv4: view.ipv4 ?? '',
    socks5Port: view.socks5_port ? String(view.socks5_port) : '1080',
    kernelVersion: view.kernel_version ?? '',
    tcp: l.tcp === undefined || l.tcp === null ? '' : String(l.tcp),
    udp: l.udp === undefined || l.udp === null ? '' : String(l.udp),
    wg: l.wg === undefined || l.wg === null ? '' : String(l.wg),
    ws: Boolean(l.ws),
    peers: (view.peers ?? []).map((p) => (typeof p === 'string' ? p : p.uri)).join('\n'),
    proxyNetworks: (view.proxy_networks ?? []).map((n) => (typeof n === 'string' ? n : n.cidr)).join('\n'),
    advanced: { ...defaultAdvancedFlags(), ...(view.advanced ?? {}) },
  };
}

/** A listener field as a port: empty is 0, a whole number 0..65535 itself, anything else the fallback. */
export function readPort(text, fallback) {
  const t = trim(text);
  if (t === '') return 0;
  // Decimal digits only: Number would also read hex, binary and exponent forms.
  if (!/^\d+(\.\d+)?$/.test(t)) return fallback;
  const n = Number(t);
  return Number.isInteger(n) && n <= 65535 ? n : fallback;
}

/** The editor's patch: every key but the secret always, which goes only when typed. */
export function buildUpdatePatch(f) {
  const patch = {
    name: trim(f.name),
    networkName: effectiveNetworkName(f),
    kind: f.kind,
    ipv4: staticIpRequired(f) ? trim(f.ipv4) : '',
    dhcp: f.kind === 'relay' ? false : Boolean(f.dhcp),
    socks5Port: f.kind === 'proxy' ? Number(trim(f.socks5Port)) : 0,
  };
  const kv = trim(f.kernelVersion);
  if (kv !== '') patch.kernelVersion = kv;
  patch.listeners = { tcp: readPort(f.tcp, 11010), udp: readPort(f.udp, 11010), wg: readPort(f.wg, 0), ws: Boolean(f.ws) };
  patch.peers = splitList(f.peers);
  patch.proxyNetworks = splitList(f.proxyNetworks);
  patch.advanced = { ...f.advanced };
  const secret = trim(f.secret);
  if (secret !== '') patch.secret = secret;
  return patch;
}
