// Share links: a scheme followed by unpadded base64url of a JSON payload. The
// backend writes qrb://; the older scheme is still read.

export const shareLinkSchemes = ['qrb://', 'qrbeasytier://'];
export const NOT_A_LINK = '不是 qrb:// 分享链接';
export const LINK_WITHOUT_NAME = '分享链接缺少名称';

function bytesToBinary(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return s;
}

/** UTF-8 text → base64url without padding. */
export function base64UrlEncode(text) {
  const b64 = btoa(bytesToBinary(new TextEncoder().encode(String(text))));
  return b64.replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** base64url body → text; throws on characters outside the alphabet or a bad length. */
export function base64UrlDecode(body) {
  let b64 = String(body).replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4 !== 0) b64 += '=';
  let binary;
  try {
    binary = atob(b64);
  } catch (e) {
    throw new Error(e && e.message ? e.message : String(e));
  }
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8').decode(bytes);
}

/** Repairs pasted links: no white space anywhere, no quotes or backticks. */
export function cleanLinkText(text) {
  return String(text ?? '')
    .trim()
    .replace(/\s+/g, '')
    .replace(/["'`]/g, '');
}

export function isShareLink(text) {
  const t = cleanLinkText(text).toLowerCase();
  return shareLinkSchemes.some((s) => t.startsWith(s));
}

/** The payload of a link; throws an Error with the reason otherwise. */
export function parseShareLink(text) {
  const cleaned = cleanLinkText(text);
  const lower = cleaned.toLowerCase();
  const scheme = shareLinkSchemes.find((s) => lower.startsWith(s));
  const body = scheme ? cleaned.slice(scheme.length) : '';
  if (!scheme || body === '') throw new Error(NOT_A_LINK);
  const payload = JSON.parse(base64UrlDecode(body));
  if (payload === null || typeof payload !== 'object' || !payload.name) throw new Error(LINK_WITHOUT_NAME);
  return payload;
}

/** Builds a link from an instance record, with the secret only when one is given. */
export function makeShareLink(instance, secret) {
  const payload = { v: 1, name: instance.name, network_name: instance.network_name, kind: instance.kind };
  if (instance.ipv4 !== undefined && instance.ipv4 !== null && instance.ipv4 !== '') payload.ipv4 = instance.ipv4;
  payload.dhcp = Boolean(instance.dhcp);
  payload.peers = (instance.peers ?? []).map((p) => (typeof p === 'string' ? p : p.uri));
  const l = instance.listeners ?? {};
  payload.listeners = { tcp: l.tcp, udp: l.udp, wg: l.wg, ws: l.ws };
  payload.proxy_networks = (instance.proxy_networks ?? []).map((n) => (typeof n === 'string' ? n : n.cidr));
  if (secret) payload.secret = secret;
  return `qrb://${base64UrlEncode(JSON.stringify(payload))}`;
}
