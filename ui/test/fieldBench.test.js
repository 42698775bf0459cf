import { describe, expect, it } from 'vitest';
import {
  applyQuestion,
  defaultRuleForm,
  invitedText,
  kindLabel,
  memberInput,
  natLabel,
  nodeIdShort,
  portForKind,
  routeCostLabel,
  routeName,
  ruleForm,
  ruleInput,
  ruleValid,
  serviceInput,
  serviceValid,
  toggledRuleInput,
  trendPath,
} from '../src/views/field/benchModel.js';

describe('workbench labels', () => {
  it.each([
    [kindLabel, ['proxy', 'tun', 'relay'], ['SOCKS5', 'TUN', 'relay']],
    [routeCostLabel, ['local', 'p2p', 'relay', { other: 'x' }, 'weird'], ['本机', '直连', '中继', '未知', '未知']],
    [natLabel, ['symmetric_easy_inc', { other: 'NAT?' }, 'new_kind', null], ['对称（Easy 入）', 'NAT?', 'new_kind', '—']],
  ])('%o', (fn, inputs, outputs) => {
    expect(inputs.map(fn)).toEqual(outputs);
  });
  it('names routes and shortens node ids', () => {
    expect([routeName({ hostname: '', ipv4: '' }), routeName({ ipv4: '10.0.0.2' }), routeName({ hostname: 'h', ipv4: '1' })]).toEqual(['未知目标', '10.0.0.2', 'h']);
    expect([nodeIdShort('1234'), nodeIdShort(3735928559), nodeIdShort('12345678901234'), nodeIdShort('123456789012345678'), nodeIdShort(undefined)]).toEqual(['1234', '3735928559', '12345678901234', '12345678901234…', '—']);
    expect(invitedText(null)).toBe('—');
    expect(invitedText('not a date')).toBe('not a date');
  });
  it('draws the trend in a 720 × 190 box with 4 units of margin', () => {
    expect(trendPath([{ rx_bytes: 1 }], 'rx_bytes')).toBe('');
    expect(trendPath([{ rx_bytes: 0 }, { rx_bytes: 50 }, { rx_bytes: 100 }], 'rx_bytes')).toBe('M 0.0 186.0 L 360.0 95.0 L 720.0 4.0');
    expect(trendPath([{ tx_bytes: 7 }, { tx_bytes: 7 }], 'tx_bytes')).toBe('M 0.0 186.0 L 720.0 186.0');
  });
});

describe('service bookmarks', () => {
  const f = (extra) => ({ name: 'NAS', kind: 'http', instanceId: 'i1', host: ' 10.0.0.2 ', port: '80', username: '', note: '', ...extra });
  it.each([
    ['80', 'http', 'ssh', '22'],
    ['', 'http', 'rdp', '3389'],
    ['8080', 'http', 'ssh', '8080'],
    ['22', 'ssh', 'custom', '0'],
  ])('port %j from %s to %s becomes %j', (port, from, to, next) => {
    expect(portForKind(port, from, to)).toBe(next);
  });
  it.each([
    [{}, true],
    [{ port: '8o' }, false],
    [{ port: '70000' }, false],
    [{ kind: 'custom', port: '' }, true],
    [{ kind: 'custom', port: 'abc' }, true],
    [{ instanceId: '' }, false],
    [{ host: ' ' }, false],
  ])('%j valid %s', (extra, valid) => {
    expect(serviceValid(f(extra))).toBe(valid);
  });
  it('sends trimmed texts and a port that is not a number as 0', () => {
    expect(serviceInput(f({ kind: 'custom', port: 'x', username: ' root ' }))).toEqual({ name: 'NAS', kind: 'custom', instanceId: 'i1', host: '10.0.0.2', port: 0, username: 'root', note: '' });
  });
});

describe('members', () => {
  it('sends a null instance for "不绑定"', () => {
    expect(memberInput({ name: ' 小李 ', role: 'guest', instanceId: '', note: ' ' })).toEqual({ name: '小李', role: 'guest', instanceId: null, note: '' });
  });
});

describe('local rules', () => {
  it.each([
    [{ name: 'r' }, true],
    [{ name: 'r', port: '0' }, false],
    [{ name: 'r', port: '70000' }, false],
    [{ name: 'r', port: '70000', protocol: 'any' }, true],
    [{ name: 'r', remoteCidr: ' ' }, false],
  ])('%j valid %s', (extra, valid) => {
    expect(ruleValid({ ...defaultRuleForm(), ...extra })).toBe(valid);
  });
  it('drops the port for "any" and for a blank field', () => {
    expect(ruleInput({ ...defaultRuleForm(), name: 'r', port: '22', protocol: 'any' }).localPort).toBeNull();
    expect(ruleInput({ ...defaultRuleForm(), name: 'r', port: ' ' }).localPort).toBeNull();
    expect(ruleInput({ ...defaultRuleForm(), name: ' r ', port: '22' })).toEqual({ name: 'r', enabled: true, action: 'allow', direction: 'in', protocol: 'tcp', localPort: 22, remoteCidr: '10.126.126.0/24', note: '' });
  });
  it('a switch sends the whole stored rule with the flag flipped', () => {
    const rule = { id: 'a', name: 'NAS', enabled: true, action: 'block', direction: 'out', protocol: 'udp', local_port: 53, remote_cidr: '10.0.0.0/8', note: 'n', port_label: 'udp/53' };
    expect(toggledRuleInput(rule)).toEqual({ name: 'NAS', enabled: false, action: 'block', direction: 'out', protocol: 'udp', localPort: 53, remoteCidr: '10.0.0.0/8', note: 'n' });
    expect(ruleForm({ ...rule, local_port: null }).port).toBe('');
  });
  it('the apply question counts enabled rules and says when everything is cleared', () => {
    expect(applyQuestion(2)).toBe('将重写本机防火墙里全部「Quorbel ACL」规则（本次 2 条）。\n\n只影响这台电脑，不会改动其他成员。继续？');
    expect(applyQuestion(0)).toContain('没有启用的规则：之前写入防火墙的「Quorbel ACL」规则会全部清除。');
  });
});
