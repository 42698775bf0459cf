// The instance forms' field errors, shared by the create dialog, the instance editor and
// the legacy wizard: which form field a store field path names, the sentence that says
// what the field takes, and the checks the page makes before it sends anything.
import { refusedField, refusedFieldText } from './errors.js';

export const NAME_MAX_CHARS = 48;
export const SECRET_MAX_CHARS = 1024;
// The MTU the commands take; the form suggests the usual 576–1500.
export const MTU_MIN = 1;
export const MTU_MAX = 65535;
export const DEV_NAME_MAX_BYTES = 15;
// What the kernel dials; the ones after `quic` may leave the port to the scheme or the lookup.
export const PEER_SCHEMES = ['tcp', 'udp', 'wg', 'quic', 'ws', 'wss', 'txt', 'srv'];
const PORT_OPTIONAL = new Set(['ws', 'wss', 'txt', 'srv']);

// The store's field paths (as its refusals name them) by the form's keys. Flags live
// under `advanced.<key>` in both.
const FORM_KEY_OF_PATH = {
  name: 'name',
  'network.name': 'networkName',
  'network.secret_ref': 'secret',
  'network.secret': 'secret',
  'network.ipv4': 'ipv4',
  'network.dhcp': 'ipv4',
  socks5_port: 'socks5Port',
  kernel_version: 'kernelVersion',
  'listeners.tcp': 'tcp',
  'listeners.udp': 'udp',
  'listeners.wg': 'wg',
  'peers[].uri': 'peers',
  peers: 'peers',
  'proxy_networks[].cidr': 'proxyNetworks',
  proxy_networks: 'proxyNetworks',
};

/** The form key a store field path names ("listeners.tcp" → "tcp"), else null. */
export function formKeyOfPath(path) {
  const p = String(path ?? '');
  if (Object.hasOwn(FORM_KEY_OF_PATH, p)) return FORM_KEY_OF_PATH[p];
  const flag = /^advanced\.([a-z0-9_]+)$/.exec(p);
  return flag ? `advanced.${flag[1]}` : null;
}

/** Whether a form key sits in the folded advanced section. */
export const inAdvanced = (key) => String(key ?? '').startsWith('advanced.');

const PORT_TEXT = '端口只能是 1–65535 的整数';
const PEER_TEXT = `每行写成 协议://主机:端口，例如 tcp://1.2.3.4:11010；协议只能是 ${PEER_SCHEMES.join(' ')}，端口 1–65535`;
const CIDR_TEXT = '每行写成一个 IPv4 网段，例如 192.168.1.0/24（四段 0–255，前缀 0–32，主机位为 0）';
const NAME_TEXT = `只能用 a-z A-Z 0-9 - _，1–${NAME_MAX_CHARS} 个字符，不能以「-」或「.」开头`;

// What each field takes, said beside it when it is refused.
const ALLOWED = {
  name: NAME_TEXT,
  networkName: '网络名不能为空',
  secret: `网络密钥不能为空，最长 ${SECRET_MAX_CHARS} 个字符`,
  ipv4: '要写成 IPv4 地址，例如 10.144.144.2（四段 0–255）',
  socks5Port: PORT_TEXT,
  kernelVersion: '选一个本机已安装的内核',
  tcp: PORT_TEXT,
  udp: PORT_TEXT,
  wg: '填 0（关闭）或 1024–65535 的整数',
  peers: PEER_TEXT,
  proxyNetworks: CIDR_TEXT,
  'advanced.mtu': `MTU 只能是 ${MTU_MIN}–${MTU_MAX} 的整数（常用 576–1500）`,
  'advanced.dev_name': `最长 ${DEV_NAME_MAX_BYTES} 字节，不能含「/」「:」或空白；留空则自动生成`,
  'advanced.local_private_key': '要写成 Base64（A-Z a-z 0-9 + / =）；留空则用随机密钥',
};

/** The sentence saying what a form field takes. */
export const allowedText = (key) => (Object.hasOwn(ALLOWED, key) ? ALLOWED[key] : '这个值没有通过检查');

/**
 * A rejection read as the form field it names: {key, text}, where text says what the
 * field takes; null when the rejection names no field of the form.
 */
export function refusedFormField(err) {
  const refusal = refusedField(err);
  if (!refusal) return null;
  const key = formKeyOfPath(refusal.field);
  if (!key) return null;
  // A refused character is named as the create dialog names it.
  if (key === 'name' && refusal.char !== null) return { key, text: refusedFieldText(refusal) };
  const entry = /got `([^`]*)`/.exec(refusal.detail);
  const line = /#(\d+)/.exec(refusal.detail);
  if (entry && (key === 'peers' || key === 'proxyNetworks')) {
    const at = line ? `第 ${Number(line[1]) + 1} 行` : '';
    return { key, text: `${at}「${entry[1]}」不行：${allowedText(key)}` };
  }
  return { key, text: allowedText(key) };
}

/** The name typed when another stored instance (not the one edited) has it, else null. */
export function takenName(name, instances, ownId) {
  const n = String(name ?? '').trim();
  if (n === '') return null;
  return (instances ?? []).some((v) => v && v.id !== ownId && String(v.name ?? '').trim() === n) ? n : null;
}

/** The word under a name another stored instance already has; saving it stays allowed. */
export const sameNameText = (name) => `已有实例叫「${name}」。同名也能保存，只是列表里两个实例不好区分。`;

// ---- The checks before sending ----

const trim = (v) => String(v ?? '').trim();
const chars = (s) => Array.from(s).length;

/** A whole decimal number from a text, else null ("abc", "-5", "1e3", "1.5" are none). */
export function wholeNumber(text) {
  const t = trim(text);
  return /^\d{1,6}$/.test(t) ? Number(t) : null;
}

export function isPort(text) {
  const n = wholeNumber(text);
  return n !== null && n >= 1 && n <= 65535;
}

/** Strict dotted quad: four 0–255 numbers, no leading zero, nothing around it. */
export function isIpv4(text) {
  const parts = String(text ?? '').split('.');
  return parts.length === 4 && parts.every((p) => /^(0|[1-9]\d{0,2})$/.test(p) && Number(p) <= 255);
}

/** An IPv4 network: an address, a prefix 0–32, and no host bits set. */
export function isCidr(text) {
  const m = /^([^/]+)\/(\d{1,2})$/.exec(trim(text));
  if (!m || !isIpv4(m[1]) || Number(m[2]) > 32) return false;
  const bits = m[1].split('.').reduce((acc, p) => acc * 256 + Number(p), 0);
  const hostSize = 2 ** (32 - Number(m[2]));
  return bits % hostSize === 0;
}

const HOWTO = '要写成 协议://主机:端口，例如 tcp://1.2.3.4:11010';

/** Why one peer address cannot be used, or null when it can. */
export function peerProblem(uri) {
  const sep = uri.indexOf('://');
  if (sep < 0 || /\s/.test(uri)) return HOWTO;
  const scheme = uri.slice(0, sep).toLowerCase();
  if (!PEER_SCHEMES.includes(scheme)) return `协议只能是 ${PEER_SCHEMES.join(' ')}`;
  const rest = uri.slice(sep + 3);
  const authority = rest.split(/[/?#]/, 1)[0];
  const m = /^(\[[^\]]*\]|[^:[\]]*)(?::(.*))?$/.exec(authority);
  if (!m) return HOWTO;
  const host = m[1];
  const port = m[2];
  if (host === '' || host === '[]') return HOWTO;
  if (host.startsWith('[')) {
    if (!/^\[[0-9a-fA-F:.]*:[0-9a-fA-F:.]*\]$/.test(host)) return `「${host}」不是有效的 IPv6 地址`;
  } else if (!/^[A-Za-z0-9._-]+$/.test(host)) {
    return `主机「${host}」只能用 a-z A-Z 0-9 - . _`;
  } else if (/^[\d.]+$/.test(host) && !isIpv4(host)) {
    // A host of digits and dots is meant as an IPv4 address.
    return `「${host}」不是有效的 IPv4（四段 0–255）`;
  }
  if (port === undefined ? !PORT_OPTIONAL.has(scheme) : !isPort(port)) return '端口只能是 1–65535';
  return null;
}

const lines = (text) =>
  String(text ?? '')
    .split(/[\n\r,]+/)
    .map((s) => s.trim())
    .filter(Boolean);

const utf8Bytes = (s) => new TextEncoder().encode(s).length;

/** A Linux network device name: at most 15 bytes, not `.` or `..`, no `/`, `:`, white space or control characters. */
export function devNameOk(text) {
  const s = String(text ?? '');
  return s === '' || (utf8Bytes(s) <= DEV_NAME_MAX_BYTES && s !== '.' && s !== '..' && !/[/:\s\u0000-\u001f\u007f]/.test(s));
}

/** Standard Base64 with its padding, read trimmed as the kernel reads it; empty is none. */
export function base64Ok(text) {
  const s = trim(text);
  return s === '' || (s.length % 4 === 0 && /^[A-Za-z0-9+/]+={0,2}$/.test(s));
}

export function mtuOk(value) {
  const n = typeof value === 'number' ? value : wholeNumber(value);
  return Number.isInteger(n) && n >= MTU_MIN && n <= MTU_MAX;
}

/**
 * Every field of an instance form the page can tell is wrong, in form order, as
 * [[key, text]]. `fields` lists the keys this form shows; a key it does not show is
 * not checked (its value comes from elsewhere and the backend judges it).
 */
export function formProblems(form, fields) {
  const has = (k) => fields.includes(k);
  const out = [];
  const add = (key, text) => out.push([key, text ?? allowedText(key)]);
  const name = trim(form.name);
  if (has('name') && chars(name) > NAME_MAX_CHARS) add('name', `最长 ${NAME_MAX_CHARS} 个字符（现在 ${chars(name)} 个）；${NAME_TEXT}`);
  if (has('secret') && chars(trim(form.secret)) > SECRET_MAX_CHARS) add('secret', `网络密钥最长 ${SECRET_MAX_CHARS} 个字符（现在 ${chars(trim(form.secret))} 个）`);
  const staticIp = (form.kind === 'tun' || form.kind === 'proxy') && !form.dhcp;
  if (has('ipv4') && staticIp && trim(form.ipv4) !== '' && !isIpv4(trim(form.ipv4))) add('ipv4');
  if (has('socks5Port') && form.kind === 'proxy' && !isPort(form.socks5Port)) add('socks5Port');
  for (const k of ['tcp', 'udp']) if (has(k) && !isPort(form[k])) add(k);
  if (has('wg')) {
    const n = wholeNumber(form.wg);
    if (n === null || !(n === 0 || (n >= 1024 && n <= 65535))) add('wg');
  }
  if (has('peers')) {
    const bad = lines(form.peers)
      .map((uri, i) => [uri, i, peerProblem(uri)])
      .find(([, , p]) => p !== null);
    if (bad) add('peers', `第 ${bad[1] + 1} 行「${bad[0]}」：${bad[2]}`);
  }
  if (has('proxyNetworks')) {
    const i = lines(form.proxyNetworks).findIndex((c) => !isCidr(c));
    if (i >= 0) add('proxyNetworks', `第 ${i + 1} 行「${lines(form.proxyNetworks)[i]}」不行：${CIDR_TEXT}`);
  }
  const adv = form.advanced ?? {};
  if (!mtuOk(adv.mtu)) add('advanced.mtu');
  if (!devNameOk(adv.dev_name)) add('advanced.dev_name');
  if (!base64Ok(adv.local_private_key)) add('advanced.local_private_key');
  return out;
}

/** The problems as {key: text}, the first key first. */
export const problemMap = (list) => Object.fromEntries(list);
