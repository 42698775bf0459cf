import { describe, expect, it } from 'vitest';
import { formKeyOfPath, formProblems, inAdvanced, refusedFormField, takenName } from '../src/theme/fieldErrors.js';
import { defaultForm as fieldForm, editorForm } from '../src/views/field/instanceForm.js';
import { DIALOG_FIELDS, newForm, stepOfField } from '../src/views/legacy/instanceForm.js';
import { EDITOR_FIELDS, SETUP_FIELDS } from '../src/views/field/instanceForm.js';
import { ruleBlocker as fieldRuleBlocker } from '../src/views/field/benchModel.js';
import { ruleBlocker as legacyRuleBlocker } from '../src/views/legacy/bookModel.js';

const e3001 = (detail) => ({ code: 'E3001', message: '配置字段不合法', hint: '打开实例配置修正高亮字段', detail });

describe('store field paths', () => {
  it.each([
    ['name', 'name'],
    ['network.name', 'networkName'],
    ['network.secret_ref', 'secret'],
    ['network.ipv4', 'ipv4'],
    ['socks5_port', 'socks5Port'],
    ['kernel_version', 'kernelVersion'],
    ['listeners.tcp', 'tcp'],
    ['listeners.udp', 'udp'],
    ['listeners.wg', 'wg'],
    ['peers[].uri', 'peers'],
    ['proxy_networks[].cidr', 'proxyNetworks'],
    ['advanced.mtu', 'advanced.mtu'],
    ['advanced.dev_name', 'advanced.dev_name'],
    ['advanced.local_private_key', 'advanced.local_private_key'],
    ['id', null],
    ['advanced.', null],
    ['server.name', null],
  ])('%s is the form key %s', (path, key) => expect(formKeyOfPath(path)).toBe(key));

  it('every key of the three forms is one the mapping gives, and each has a wizard step', () => {
    const mapped = new Set(['name', 'networkName', 'secret', 'ipv4', 'socks5Port', 'kernelVersion', 'tcp', 'udp', 'wg', 'peers', 'proxyNetworks']);
    for (const key of [...SETUP_FIELDS, ...EDITOR_FIELDS, ...DIALOG_FIELDS]) expect(mapped.has(key)).toBe(true);
    expect(DIALOG_FIELDS.map((k) => [k, stepOfField(k)])).toEqual([
      ['name', 0],
      ['networkName', 0],
      ['secret', 0],
      ['kernelVersion', 0],
      ['ipv4', 1],
      ['socks5Port', 1],
      ['peers', 1],
      ['proxyNetworks', 1],
      ['tcp', 2],
      ['udp', 2],
      ['wg', 2],
    ]);
    expect([stepOfField('advanced.mtu'), inAdvanced('advanced.mtu'), inAdvanced('tcp')]).toEqual([2, true, false]);
  });

  it.each([
    ['invalid field `name`: character ` ` is not allowed (use a-z A-Z 0-9 - _)', 'name', '不能包含空格（「 」）；只能用 a-z A-Z 0-9 - _'],
    ['invalid field `name`: length must be 1..=48 chars', 'name', '只能用 a-z A-Z 0-9 - _，1–48 个字符，不能以「-」或「.」开头'],
    ['invalid field `network.ipv4`: not a valid IPv4', 'ipv4', '要写成 IPv4 地址，例如 10.144.144.2（四段 0–255）'],
    ['invalid field `listeners.udp`: must be >= 1', 'udp', '端口只能是 1–65535 的整数'],
    ['invalid field `listeners.wg`: must be 0 (disabled) or >= 1024', 'wg', '填 0（关闭）或 1024–65535 的整数'],
    [
      'invalid field `peers[].uri`: peer #1 must look like `tcp://host:port`, got `1.2.3.4:11010`',
      'peers',
      '第 2 行「1.2.3.4:11010」不行：每行写成 协议://主机:端口，例如 tcp://1.2.3.4:11010；协议只能是 tcp udp wg quic ws wss txt srv，端口 1–65535',
    ],
    ['invalid field `proxy_networks[].cidr`: entry #0 must be a CIDR, got `10.0.0.0`', 'proxyNetworks', '第 1 行「10.0.0.0」不行：每行写成一个 IPv4 网段，例如 192.168.1.0/24（四段 0–255，前缀 0–32，主机位为 0）'],
    ['invalid field `advanced.dev_name`: must be at most 15 bytes, got 48', 'advanced.dev_name', '最长 15 字节，不能含「/」「:」或空白；留空则自动生成'],
    ['invalid field `listeners.tcp`: must be a whole number 1..=65535, got `70000`', 'tcp', '端口只能是 1–65535 的整数'],
    ['invalid field `advanced.mtu`: must be 1..=65535', 'advanced.mtu', 'MTU 只能是 1–65535 的整数（常用 576–1500）'],
    [
      'invalid field `proxy_networks[].cidr`: entry #1 must be an IPv4 network like `10.0.0.0/24`, got `10.0.0.0/99`: prefix length must be 0..=32',
      'proxyNetworks',
      '第 2 行「10.0.0.0/99」不行：每行写成一个 IPv4 网段，例如 192.168.1.0/24（四段 0–255，前缀 0–32，主机位为 0）',
    ],
  ])('the refusal %j marks %s with what it takes', (detail, key, text) => {
    expect(refusedFormField(e3001(detail))).toEqual({ key, text });
  });

  it('a refusal naming no field of the form marks none', () => {
    expect(refusedFormField(e3001('invalid field `id`: must not be empty'))).toBeNull();
    expect(refusedFormField(e3001('name'))).toBeNull();
    expect(refusedFormField({ code: 'B1001', message: '实例正在运行，请先停止' })).toBeNull();
  });
});

describe('checks before sending', () => {
  const editor = (change) => ({
    ...editorForm({ name: 'n7', network_name: 'lab', kind: 'tun', dhcp: true, listeners: { tcp: 23456, udp: 11010, wg: 0, ws: false }, peers: [], proxy_networks: [] }),
    ...change,
  });
  const keysOf = (form, fields = EDITOR_FIELDS) => formProblems(form, fields).map(([k]) => k);

  it('a stored instance as it is passes, in both forms', () => {
    expect(formProblems(editor({}), EDITOR_FIELDS)).toEqual([]);
    expect(formProblems({ ...newForm(), name: 'a', secret: 's' }, DIALOG_FIELDS)).toEqual([]);
    expect(formProblems({ ...fieldForm(), name: 'a', secret: 's' }, SETUP_FIELDS)).toEqual([]);
  });

  it.each([
    ['tcp', '70000'],
    ['tcp', '-5'],
    ['tcp', 'abc'],
    ['tcp', ''],
    ['tcp', '1e3'],
    ['udp', '0'],
    ['wg', '80'],
    ['wg', '70000'],
  ])('listener %s %j is refused, with nothing else', (key, text) => {
    expect(formProblems(editor({ [key]: text }), EDITOR_FIELDS)).toEqual([[key, key === 'wg' ? '填 0（关闭）或 1024–65535 的整数' : '端口只能是 1–65535 的整数']]);
  });

  it.each([
    [0, false],
    [70000, false],
    ['abc', false],
    ['-5', false],
    ['', false],
    [1, true],
    [9000, true],
    [65535, true],
  ])('MTU %j passes: %s', (mtu, ok) => {
    const got = formProblems(editor({ advanced: { ...editor({}).advanced, mtu } }), EDITOR_FIELDS);
    expect(got).toEqual(ok ? [] : [['advanced.mtu', 'MTU 只能是 1–65535 的整数（常用 576–1500）']]);
  });

  it.each([
    ['tcp://1.2.3.4:70000', '第 1 行「tcp://1.2.3.4:70000」：端口只能是 1–65535'],
    ['tcp://1.2.3.4:0', '第 1 行「tcp://1.2.3.4:0」：端口只能是 1–65535'],
    ['tcp://999.1.1.1:11010', '第 1 行「tcp://999.1.1.1:11010」：「999.1.1.1」不是有效的 IPv4（四段 0–255）'],
    ['http://example.com', '第 1 行「http://example.com」：协议只能是 tcp udp wg quic ws wss txt srv'],
    ['1.2.3.4:11010', '第 1 行「1.2.3.4:11010」：要写成 协议://主机:端口，例如 tcp://1.2.3.4:11010'],
    ['tcp://1.2.3.4', '第 1 行「tcp://1.2.3.4」：端口只能是 1–65535'],
    ['tcp://nas box:1', '第 1 行「tcp://nas box:1」：要写成 协议://主机:端口，例如 tcp://1.2.3.4:11010'],
    ['tcp://nas@home:1', '第 1 行「tcp://nas@home:1」：主机「nas@home」只能用 a-z A-Z 0-9 - . _'],
    ['udp://[zz]:1', '第 1 行「udp://[zz]:1」：「[zz]」不是有效的 IPv6 地址'],
    ['tcp://ok.example:1\nudp://[::1]:11010\nwss://relay.example/path\ntxt://peers.example\ntcp://a:0', '第 5 行「tcp://a:0」：端口只能是 1–65535'],
  ])('peers %j are refused with the first bad line', (peers, text) => {
    expect(formProblems(editor({ peers }), EDITOR_FIELDS)).toEqual([['peers', text]]);
  });

  it.each([
    [{ proxyNetworks: '10.0.0.0/99' }, 'proxyNetworks'],
    [{ proxyNetworks: '192.168.1.0/24\n10.0.0.300/8' }, 'proxyNetworks'],
    [{ proxyNetworks: '192.168.1.5/24' }, 'proxyNetworks'],
    [{ dhcp: false, ipv4: '10.0.0.300' }, 'ipv4'],
    [{ dhcp: false, ipv4: 'abc' }, 'ipv4'],
    [{ dhcp: false, ipv4: '10.0.0.1/33' }, 'ipv4'],
    [{ kind: 'proxy', socks5Port: '70000' }, 'socks5Port'],
    [{ name: 'x'.repeat(300) }, 'name'],
    [{ secret: 's'.repeat(1025) }, 'secret'],
  ])('%j is refused at %s', (change, key) => expect(keysOf(editor(change))).toEqual([key]));

  it.each([
    ['quorbel-1234567', true],
    ['quorbel-12345678', false],
    ['my tun', false],
    ['a/b', false],
    ['tun:0', false],
    ['..', false],
    ['网卡网卡网卡', false],
    ['网卡', true],
    ['', true],
  ])('TUN name %j passes: %s', (dev_name, ok) => {
    expect(keysOf(editor({ advanced: { ...editor({}).advanced, dev_name } }))).toEqual(ok ? [] : ['advanced.dev_name']);
  });

  it.each([
    ['not base64 !!', false],
    ['c2VjcmV0', true],
    ['c2VjcmV0=', false],
    [' c2VjcmV0 ', true],
    ['', true],
  ])('private key %j passes: %s', (local_private_key, ok) => {
    expect(keysOf(editor({ advanced: { ...editor({}).advanced, local_private_key } }))).toEqual(ok ? [] : ['advanced.local_private_key']);
  });

  it('lists every refused field in form order; a field the form does not show is not judged', () => {
    const f = editor({ name: 'y'.repeat(49), tcp: 'abc', peers: 'http://x', advanced: { ...editor({}).advanced, mtu: 0 } });
    expect(keysOf(f)).toEqual(['name', 'tcp', 'peers', 'advanced.mtu']);
    expect(formProblems(f, ['name'])[0][1]).toBe('最长 48 个字符（现在 49 个）；只能用 a-z A-Z 0-9 - _，1–48 个字符，不能以「-」或「.」开头');
    expect(keysOf(f, SETUP_FIELDS)).toEqual(['name', 'peers', 'advanced.mtu']);
  });
});

describe('a firewall rule that cannot be saved says why', () => {
  const rule = (change) => ({ name: 'NAS', enabled: true, action: 'allow', direction: 'in', protocol: 'tcp', port: '', remoteCidr: '10.0.0.0/24', note: '', ...change });
  it.each([
    [{}, null],
    [{ name: ' ' }, '先填规则名'],
    [{ remoteCidr: '' }, '先填远端网段'],
    [{ port: '70000' }, '本机端口只能是 1–65535 的整数，或留空表示全部'],
    [{ port: '0' }, '本机端口只能是 1–65535 的整数，或留空表示全部'],
    [{ port: 'abc' }, '本机端口只能是 1–65535 的整数，或留空表示全部'],
    [{ port: '70000', protocol: 'any' }, null],
  ])('%j: %s', (change, why) => {
    expect(fieldRuleBlocker(rule(change))).toBe(why);
    expect(legacyRuleBlocker(rule(change))).toBe(why);
  });
});

describe('a name another instance has', () => {
  const stored = [{ id: 'a', name: 'home' }, { id: 'b', name: 'lab ' }];
  it.each([
    [' home ', null, 'home'],
    ['home', 'a', null],
    ['lab', 'a', 'lab'],
    ['Home', null, null],
    ['  ', null, null],
  ])('%j edited as %s is taken: %s', (name, own, taken) => expect(takenName(name, stored, own)).toBe(taken));
});
