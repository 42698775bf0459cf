import { describe, expect, it } from 'vitest';
import { makeShareLink } from '../src/theme/shareLink.js';
import {
  FIXED_LISTENERS,
  buildCreateInput,
  buildUpdatePatch,
  decodeLink,
  defaultForm,
  editorForm,
  editorValid,
  insertPeer,
  nameClash,
  readPort,
  setupValid,
  splitList,
} from '../src/views/field/instanceForm.js';
import { barFill, dateOnly, nextSpeed, originName, uninstallState } from '../src/views/field/kernelModel.js';
import { clampDays, isDirty, probeTargets, secretStrengthLabel, settingsPatch, uaVersions } from '../src/views/field/settingsModel.js';

const form = (fields) => ({ ...defaultForm(), ...fields });

describe('create input', () => {
  it('keeps the documented key order and leaves out what is not asked for', () => {
    const input = buildCreateInput(form({ name: ' home ', secret: ' s ', peers: 'tcp://a:1, tcp://b:2\n\n tcp://a:1 ' }), null);
    expect(Object.keys(input)).toEqual(['name', 'networkName', 'secret', 'kind', 'dhcp', 'socks5Port', 'listeners', 'peers', 'proxyNetworks', 'advanced']);
    expect(input).toMatchObject({ name: 'home', networkName: 'home', secret: 's', kind: 'tun', dhcp: true, socks5Port: 0, listeners: FIXED_LISTENERS, proxyNetworks: [] });
    expect(input.peers).toEqual(['tcp://a:1', 'tcp://b:2', 'tcp://a:1']);
    expect(Object.keys(input.advanced)).toHaveLength(36);
  });

  it.each([
    ['relay ignores hidden fields', { kind: 'relay', dhcp: false, ipv4: '10.0.0.2', socks5Port: '2000' }, { dhcp: false, socks5Port: 0 }, false],
    ['proxy without DHCP sends the address and port', { kind: 'proxy', dhcp: false, ipv4: ' 10.0.0.2 ', socks5Port: '2000' }, { ipv4: '10.0.0.2', socks5Port: 2000, dhcp: false }, true],
    ['tun with DHCP sends no address', { kind: 'tun', dhcp: true, ipv4: '10.0.0.2' }, { dhcp: true }, false],
  ])('%s', (_, fields, expected, hasIpv4) => {
    const input = buildCreateInput(form({ name: 'n', secret: 's', ...fields }), null);
    expect(input).toMatchObject(expected);
    expect('ipv4' in input).toBe(hasIpv4);
  });

  it('sends the kernel version only when chosen, and a link’s listeners and subnets', () => {
    const payload = { listeners: { tcp: 11020, udp: 11021, wg: 11022, ws: true }, proxy_networks: ['192.168.5.0/24'] };
    const input = buildCreateInput(form({ name: 'n', secret: 's', kernelVersion: ' 2.7.1 ' }), payload);
    expect(input.kernelVersion).toBe('2.7.1');
    expect(Object.keys(input).indexOf('kernelVersion')).toBe(6);
    expect(input.listeners).toEqual({ tcp: 11020, udp: 11021, wg: 11022, ws: true });
    expect(input.proxyNetworks).toEqual(['192.168.5.0/24']);
  });
});

describe('setup rules', () => {
  it.each([
    [{ name: 'a', secret: 's' }, false, true],
    [{ name: ' ', secret: 's' }, false, false],
    [{ name: 'a', secret: ' ' }, false, false],
    [{ name: 'a', secret: 's' }, true, false],
    [{ name: 'a', secret: 's', kind: 'proxy', dhcp: false, ipv4: '' }, false, false],
    [{ name: 'a', secret: 's', kind: 'proxy', dhcp: true, socks5Port: '' }, false, false],
    [{ name: 'a', secret: 's', kind: 'proxy', dhcp: true, socks5Port: '70000' }, false, false],
    [{ name: 'a', secret: 's', kind: 'relay', dhcp: false, ipv4: '' }, false, true],
  ])('%j (busy %s) valid: %s', (fields, busy, valid) => {
    expect(setupValid(form(fields), busy)).toBe(valid);
  });

  it('warns of a same-named network only when creating', () => {
    const networks = [{ name: 'home' }];
    expect(nameClash('create', form({ name: 'home' }), networks)).toBe(true);
    expect(nameClash('create', form({ name: 'x', networkName: 'home' }), networks)).toBe(true);
    expect(nameClash('join', form({ name: 'home' }), networks)).toBe(false);
    expect(nameClash('create', form({ name: 'Home' }), networks)).toBe(false);
  });

  it('inserts an address-book address once, on a line of its own', () => {
    expect(insertPeer('', 'tcp://a:1')).toBe('tcp://a:1');
    expect(insertPeer('tcp://b:2  \n', 'tcp://a:1')).toBe('tcp://b:2\ntcp://a:1');
    expect(insertPeer('tcp://b:2, tcp://a:1', 'tcp://a:1')).toBe('tcp://b:2, tcp://a:1');
    expect(splitList(' a ,\n\n b,,')).toEqual(['a', 'b']);
  });
});

describe('join links', () => {
  const link = (p) => `qrb://${Buffer.from(JSON.stringify(p)).toString('base64url')}`;
  it('fills the form from the link: defaults for a missing dhcp and an unknown kind', () => {
    const { form: f, payload } = decodeLink(`  "${link({ name: 'office', kind: 'weird', peers: ['tcp://x:1', 'tcp://y:2'], secret: 'pw' })}" `);
    expect(f).toMatchObject({ name: 'office', networkName: 'office', kind: 'tun', dhcp: true, secret: 'pw', peers: 'tcp://x:1\ntcp://y:2' });
    expect(payload.name).toBe('office');
  });
  it('reads the older scheme and what the backend builds', () => {
    const built = makeShareLink({ name: 'n', network_name: 'net', kind: 'proxy', dhcp: false, ipv4: '10.1.1.1', peers: [], listeners: { tcp: 1, udp: 2, wg: 0, ws: false } });
    expect(decodeLink(built).form).toMatchObject({ name: 'n', networkName: 'net', kind: 'proxy', dhcp: false, ipv4: '10.1.1.1', secret: '' });
    expect(decodeLink(`QRBEASYTIER://${built.slice(6)}`).form.name).toBe('n');
  });
  it.each([
    ['https://example.com', '不是 qrb:// 或 qrbeasytier:// 链接'],
    [link({ kind: 'tun' }), '分享链接缺少名称'],
  ])('refuses %s', (text, message) => {
    expect(() => decodeLink(text)).toThrow(message);
  });
});

describe('instance editor patch', () => {
  const view = {
    id: 'i1',
    name: 'home',
    network_name: 'home-net',
    kind: 'tun',
    dhcp: false,
    ipv4: '10.0.0.5',
    kernel_version: '2.6.4',
    listeners: { tcp: 11010, udp: 11010, wg: 11011, ws: false },
    peers: [{ uri: 'tcp://a:1' }],
    proxy_networks: [{ cidr: '192.168.1.0/24' }],
    advanced: { mtu: 1400 },
  };
  it('sends every key, the secret only when typed', () => {
    const f = editorForm(view);
    expect(f.secret).toBe('');
    expect(f.socks5Port).toBe('1080');
    expect(f.advanced.mtu).toBe(1400);
    expect(f.advanced.private_mode).toBe(true);
    const patch = buildUpdatePatch(f);
    expect(Object.keys(patch)).toEqual(['name', 'networkName', 'kind', 'ipv4', 'dhcp', 'socks5Port', 'kernelVersion', 'listeners', 'peers', 'proxyNetworks', 'advanced']);
    expect(patch).toMatchObject({ ipv4: '10.0.0.5', listeners: view.listeners, peers: ['tcp://a:1'], proxyNetworks: ['192.168.1.0/24'] });
    expect(buildUpdatePatch({ ...f, secret: ' new ' }).secret).toBe('new');
  });
  it.each([
    ['relay clears address, DHCP and SOCKS', { kind: 'relay' }, { ipv4: '', dhcp: false, socks5Port: 0 }],
    ['DHCP on a tun clears the address', { dhcp: true }, { ipv4: '', dhcp: true }],
    ['no peers removes them all', { peers: '\n \n' }, { peers: [] }],
    ['no kernel keeps the stored one', { kernelVersion: '' }, {}],
  ])('%s', (_, change, expected) => {
    const patch = buildUpdatePatch({ ...editorForm(view), ...change });
    expect(patch).toMatchObject(expected);
    if (change.kernelVersion === '') expect('kernelVersion' in patch).toBe(false);
  });
  it.each([
    ['', 11010, 0],
    ['abc', 11010, 11010],
    ['1.5', 11010, 11010],
    ['70000', 0, 0],
    [' 2000 ', 11010, 2000],
    ['0', 11010, 0],
    ['0x10', 11010, 11010],
    ['1e3', 11010, 11010],
    ['0b1', 0, 0],
  ])('listener %j reads as %i → %i', (text, fallback, port) => {
    expect(readPort(text, fallback)).toBe(port);
  });
  it('the editor needs no secret', () => {
    expect(editorValid(editorForm(view), false)).toBe(true);
    expect(editorValid({ ...editorForm(view), ipv4: ' ' }, false)).toBe(false);
  });
});

describe('kernel center figures', () => {
  it('smooths the download speed from events 500 ms apart', () => {
    let s = { speed: 0, prev: null };
    const speeds = [];
    for (const [at, downloaded] of [
      [1000, 0],
      [1500, 1000000],
      [2000, 2000000],
    ]) {
      s = nextSpeed(s, { stage: '下载中…', downloaded }, at);
      speeds.push(s.speed);
    }
    expect(speeds).toEqual([0, 2000000, 2000000]);
    s = nextSpeed(s, { stage: '下载中…', downloaded: 2500000 }, 2500);
    expect(s.speed).toBe(0.6 * 2000000 + 0.4 * 1000000);
    expect(nextSpeed(s, { stage: '解压中…', downloaded: 2500000 }, 3000).speed).toBe(0);
    expect(nextSpeed(s, { stage: '下载中…', downloaded: 100 }, 3000).speed).toBe(s.speed);
  });
  it('fills the bar from bytes, else from the percent', () => {
    expect(barFill({ downloaded: 50, total: 200, percent: 90 })).toBe(25);
    expect(barFill({ downloaded: 50, total: 0, percent: 42.5 })).toBe(42.5);
    expect(barFill({ downloaded: 500, total: 200 })).toBe(100);
    expect(barFill(null)).toBe(0);
  });
  it('names origins and dates, and blocks uninstalling what is used', () => {
    expect([originName('bundled'), originName('downloaded'), originName('local'), originName('other')]).toEqual(['随包', '下载', '本地', 'other']);
    expect([dateOnly('2026-06-02T08:00:00Z'), dateOnly('yesterday')]).toEqual(['2026-06-02', 'yesterday']);
    expect(uninstallState({ is_default: true, used_by: [] }).title).toBe('默认内核不可卸载，先把默认切到其它版本');
    expect(uninstallState({ used_by: ['a', 'b'] })).toEqual({ blocked: true, title: '被 2 个实例占用（a、b）' });
    expect(uninstallState({ used_by: [] })).toEqual({ blocked: false, title: '删除该版本目录（不可恢复）' });
  });
});

describe('settings rules', () => {
  const saved = { auto_start: false, resume_on_launch: true, log_retain_days: 14 };
  it('sends only the changed keys', () => {
    expect(settingsPatch(saved, { ...saved, log_retain_days: 30 })).toEqual({ logRetainDays: 30 });
    expect(settingsPatch(saved, { ...saved, auto_start: true, resume_on_launch: false })).toEqual({ autoStart: true, resumeOnLaunch: false });
    expect(isDirty(saved, { ...saved })).toBe(false);
    expect(isDirty(null, saved)).toBe(false);
  });
  it.each([
    ['0', 1],
    ['', 1],
    ['999', 365],
    ['3a0', 30],
    ['7', 7],
  ])('day field %j → %i', (text, n) => {
    expect(clampDays(text)).toBe(n);
  });
  it('probes tcp://host:port servers only', () => {
    const servers = [
      { id: 'a', addr: ' tcp://10.0.0.5:11010/path ' },
      { id: 'b', addr: 'udp://10.0.0.5:11010' },
      { id: 'c', addr: 'wss://x:443' },
      { id: 'd', addr: 'tcp://nas.example.com:11010' },
      { id: 'e', addr: 'tcp://:11010' },
    ];
    expect(probeTargets(servers)).toEqual([
      { id: 'a', host: '10.0.0.5', port: 11010 },
      { id: 'd', host: 'nas.example.com', port: 11010 },
    ]);
  });
  it('labels the secret store and reads the user agent', () => {
    expect([secretStrengthLabel('weak_file'), secretStrengthLabel('os_protected'), secretStrengthLabel(undefined)]).toEqual([
      '本机密钥文件加密（仅当前用户可读，弱于系统凭据）',
      '系统凭据保护',
      '未知',
    ]);
    const ua = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36';
    expect(uaVersions(ua)).toEqual({ system: 'Linux x86_64', engine: '6.4.2' });
    expect(uaVersions('')).toEqual({ system: '未知', engine: '未知' });
  });
});
