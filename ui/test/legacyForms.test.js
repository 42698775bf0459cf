import { describe, expect, it } from 'vitest';
import { appendPeers, createInput, formOf, importLink, newForm, portOf, scenarioForm, updatePatch } from '../src/views/legacy/instanceForm.js';
import { barPercent, nextSpeed, sizeText } from '../src/views/legacy/kernelModel.js';
import { portAfterKind, ruleInput, ruleMaySave, serverTargets, serviceInput, serviceMaySave, serviceTargets } from '../src/views/legacy/bookModel.js';
import { makeShareLink } from '../src/theme/shareLink.js';

describe('instance form', () => {
  it.each([
    ['70000', 0, 0],
    ['abc', 11010, 11010],
    [' 443 ', 1, 443],
    ['-1', 5, 5],
  ])('port text %j with fallback %i gives %i', (text, fallback, n) => {
    expect(portOf(text, fallback)).toBe(n);
  });

  it('creates a TUN node with a manual but empty address without an ipv4 key', () => {
    const input = createInput({ ...newForm(), name: ' n1 ', secret: ' s ', dhcp: false, ipv4: ' ', wg: '70000', tcp: 'x' });
    expect(input).not.toHaveProperty('ipv4');
    expect(input).not.toHaveProperty('kernelVersion');
    expect(input).toMatchObject({ name: 'n1', networkName: 'n1', secret: 's', kind: 'tun', dhcp: false, socks5Port: 0, listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false } });
  });

  it('sends dhcp false and no SOCKS5 port for a relay, and lists split at lines and commas', () => {
    const input = createInput({ ...newForm(), name: 'r', secret: 's', kind: 'relay', dhcp: true, socks5Port: '2000', peers: 'tcp://a:1, tcp://b:2\n\n tcp://c:3 ', ipv4: '10.0.0.9' });
    expect(input).toMatchObject({ dhcp: false, socks5Port: 0, peers: ['tcp://a:1', 'tcp://b:2', 'tcp://c:3'] });
    expect(input).not.toHaveProperty('ipv4');
  });

  it('edits without a typed secret send no secret key and an empty ipv4 under DHCP', () => {
    const view = { name: 'n', network_name: 'net', kind: 'tun', dhcp: true, ipv4: '10.0.0.2', listeners: { tcp: 1, udp: 2, wg: 3, ws: true }, peers: [{ uri: 'tcp://a:1' }], proxy_networks: [] };
    const patch = updatePatch(formOf(view));
    expect(patch).not.toHaveProperty('secret');
    expect(patch).toMatchObject({ name: 'n', networkName: 'net', ipv4: '', dhcp: true, listeners: { tcp: 1, udp: 2, wg: 3, ws: true }, peers: ['tcp://a:1'] });
    expect(updatePatch({ ...formOf(view), secret: ' new ' }).secret).toBe('new');
  });

  it('sets up scenarios from the first saved server', () => {
    const servers = [{ addr: 'tcp://s1:11010' }, { addr: 'tcp://s2:11010' }];
    expect(scenarioForm('server', servers)).toMatchObject({ kind: 'tun', dhcp: true, peers: 'tcp://s1:11010' });
    expect(scenarioForm('proxy', servers)).toMatchObject({ kind: 'proxy', socks5Port: '1080', peers: 'tcp://s1:11010' });
    expect(scenarioForm('join', servers).peers).toBe('');
  });

  it('imports a link, keeping a typed secret when the link has none and never taking the kind', () => {
    const link = makeShareLink({ name: 'home', network_name: 'home-net', kind: 'relay', dhcp: false, ipv4: '10.1.1.1', peers: ['tcp://p:1'], listeners: { tcp: 1, udp: 2, wg: 3, ws: true }, proxy_networks: [] });
    const { form, message } = importLink({ ...newForm(), secret: 'typed' }, link);
    expect(message).toBe('已填入');
    expect(form).toMatchObject({ name: 'home', networkName: 'home-net', secret: 'typed', kind: 'tun', dhcp: false, ipv4: '10.1.1.1', tcp: '1', wg: '3', ws: true, peers: 'tcp://p:1' });
    expect(importLink(newForm(), makeShareLink({ name: 'x' }, 'sek')).form.secret).toBe('sek');
    expect(importLink(newForm(), 'http://x').message).toBe('不是 qrb:// 链接');
    expect(importLink(newForm(), 'qrb://!!!').message).toBe('解析失败');
  });

  it('appends only addresses not listed yet', () => {
    expect(appendPeers('tcp://a:1\n', ['tcp://a:1', ' tcp://b:2 '])).toBe('tcp://a:1\ntcp://b:2');
  });
});

describe('kernel center', () => {
  it.each([
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [1023, '1023 B'],
    [33128448, '31.6 MB'],
  ])('%i bytes read %s', (n, text) => {
    expect(sizeText(n)).toBe(text);
  });

  it('takes the first speed unchanged, blends the next, ignores a drop and zeroes on other stages', () => {
    let s = { speed: 0, prevAt: null, prevBytes: 0 };
    s = nextSpeed(s, { stage: '下载中…', downloaded: 0 }, 1000);
    expect(s.speed).toBe(0);
    s = nextSpeed(s, { stage: '下载中…', downloaded: 1000 }, 2000);
    expect(s.speed).toBe(1000);
    s = nextSpeed(s, { stage: '下载中…', downloaded: 3000 }, 3000);
    expect(s.speed).toBeCloseTo(0.6 * 1000 + 0.4 * 2000);
    const before = s.speed;
    s = nextSpeed(s, { stage: '下载中…', downloaded: 100 }, 4000);
    expect(s.speed).toBe(before);
    s = nextSpeed(s, { stage: '解压中…', downloaded: 100 }, 5000);
    expect(s.speed).toBe(0);
    expect(barPercent({ total: 0, downloaded: 0, percent: 37.5 })).toBe(37.5);
    expect(barPercent({ total: 100, downloaded: 150, percent: 100 })).toBe(100);
  });
});

describe('address books', () => {
  it('moves a default port with the kind and keeps a typed one', () => {
    expect(portAfterKind('80', 'http', 'ssh')).toBe('22');
    expect(portAfterKind('', 'http', 'rdp')).toBe('3389');
    expect(portAfterKind('8080', 'http', 'ssh')).toBe('8080');
  });

  it('saves a custom service with an empty port as 0, others only with a real port', () => {
    const f = { name: 'x', kind: 'custom', instanceId: 'i', host: 'h', port: '', username: '', note: '' };
    expect(serviceMaySave(f)).toBe(true);
    expect(serviceInput(f).port).toBe(0);
    expect(serviceMaySave({ ...f, kind: 'http', port: '0' })).toBe(false);
    expect(serviceMaySave({ ...f, kind: 'http', port: '65535' })).toBe(true);
  });

  it('probes only services of running instances and tcp:// servers', () => {
    expect(
      serviceTargets([
        { id: '1', instance_running: true, instance_id: 'i', host: 'h', port: 80 },
        { id: '2', instance_running: false, instance_id: 'i', host: 'h', port: 80 },
        { id: '3', instance_running: true, instance_id: '__gone', host: 'h', port: 80 },
        { id: '4', instance_running: true, instance_id: 'i', host: ' ', port: 80 },
      ]),
    ).toEqual([{ id: '1', host: 'h', port: 80 }]);
    expect(serverTargets([{ id: 'a', addr: ' tcp://1.2.3.4:11010' }, { id: 'b', addr: 'udp://1.2.3.4:11010' }, { id: 'c', addr: '1.2.3.4:11010' }])).toEqual([{ id: 'a', host: '1.2.3.4', port: 11010 }]);
  });

  it('rules: any protocol sends no port; 0 and 65536 cannot be saved; empty means all ports', () => {
    const f = { name: 'r', enabled: true, action: 'allow', direction: 'in', protocol: 'any', port: '5000', remoteCidr: '10.0.0.0/24', note: '' };
    expect(ruleInput(f).localPort).toBeNull();
    expect(ruleMaySave({ ...f, protocol: 'tcp', port: '0' })).toBe(false);
    expect(ruleMaySave({ ...f, protocol: 'tcp', port: '65536' })).toBe(false);
    expect(ruleMaySave({ ...f, protocol: 'tcp', port: '' })).toBe(true);
    expect(ruleInput({ ...f, protocol: 'tcp', port: '' }).localPort).toBeNull();
    expect(ruleInput({ ...f, protocol: 'udp', port: '53' }).localPort).toBe(53);
  });
});
