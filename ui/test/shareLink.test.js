import { describe, expect, it } from 'vitest';
import {
  base64UrlDecode,
  base64UrlEncode,
  cleanLinkText,
  isShareLink,
  makeShareLink,
  parseShareLink,
} from '../src/theme/shareLink.js';

const instance = {
  name: 'home-lan',
  network_name: '家里',
  kind: 'tun',
  ipv4: '10.126.126.10',
  dhcp: false,
  peers: [{ uri: 'tcp://1.2.3.4:11010' }],
  listeners: { tcp: 11010, udp: 11010, wg: 11011, ws: false },
  proxy_networks: [{ cidr: '192.168.1.0/24' }],
};

const link = (obj) => `qrb://${base64UrlEncode(JSON.stringify(obj))}`;

describe('share-link codec', () => {
  it('round-trips every field, a non-ASCII secret included, with no +, / or =', () => {
    const secret = '密码?>>>~~ü';
    const text = makeShareLink(instance, secret);
    expect(text).toMatch(/^qrb:\/\/[A-Za-z0-9_-]+$/);
    expect(parseShareLink(text)).toEqual({
      v: 1,
      name: 'home-lan',
      network_name: '家里',
      kind: 'tun',
      ipv4: '10.126.126.10',
      dhcp: false,
      peers: ['tcp://1.2.3.4:11010'],
      listeners: { tcp: 11010, udp: 11010, wg: 11011, ws: false },
      proxy_networks: ['192.168.1.0/24'],
      secret,
    });
  });

  it('writes keys in payload order and leaves out a missing address and an empty secret', () => {
    const payload = parseShareLink(makeShareLink({ ...instance, ipv4: undefined }, ''));
    expect(Object.keys(payload)).toEqual(['v', 'name', 'network_name', 'kind', 'dhcp', 'peers', 'listeners', 'proxy_networks']);
  });

  it('repairs quoted, split and padded pastes and accepts the old scheme and capitals', () => {
    const bare = makeShareLink(instance, 's');
    const body = bare.slice('qrb://'.length);
    const want = parseShareLink(bare);
    const mid = Math.floor(bare.length / 2);
    for (const pasted of [
      `"${bare}"`,
      `  ${bare}\n`,
      `${bare.slice(0, mid)}\r\n ${bare.slice(mid)}`,
      `\`${bare}\``,
      `'${bare}'`,
      `QRB://${body}`,
      `qrbeasytier://${body}`,
    ]) {
      expect(isShareLink(pasted)).toBe(true);
      expect(parseShareLink(pasted)).toEqual(want);
    }
    expect(cleanLinkText(' "a b\tc" ')).toBe('abc');
  });

  it.each([
    ['qrb://', '不是 qrb:// 分享链接'],
    ['hello world', '不是 qrb:// 分享链接'],
    ['', '不是 qrb:// 分享链接'],
    [link(null), '分享链接缺少名称'],
    [link(42), '分享链接缺少名称'],
    [link({ network_name: 'x' }), '分享链接缺少名称'],
    [link({ name: '' }), '分享链接缺少名称'],
  ])('refuses %j with its message', (text, message) => {
    expect(() => parseShareLink(text)).toThrow(new Error(message));
  });

  it('accepts any version as long as there is a name, and keeps unknown keys', () => {
    expect(parseShareLink(link({ name: 'a' }))).toEqual({ name: 'a' });
    expect(parseShareLink(link({ v: 2, name: 'a', extra: [1] }))).toEqual({ v: 2, name: 'a', extra: [1] });
  });

  it('passes on the decoder and JSON errors for bad bodies', () => {
    expect(() => parseShareLink('qrb://abcde')).toThrow(Error); // length ≡ 1 (mod 4)
    expect(() => parseShareLink('qrb://ab*c')).toThrow(Error);
    expect(() => parseShareLink(`qrb://${base64UrlEncode('{not json')}`)).toThrow(SyntaxError);
    // the body keeps its case, so a body changed to capitals no longer decodes to the payload
    expect(() => parseShareLink(makeShareLink(instance).toUpperCase())).toThrow();
  });

  it('decodes bytes that are no UTF-8 to replacement characters', () => {
    expect(base64UrlDecode('_w')).toBe('\uFFFD');
    expect(base64UrlDecode(base64UrlEncode('ünï'))).toBe('ünï');
  });
});
