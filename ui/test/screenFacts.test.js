import { describe, expect, it } from 'vitest';
import { FAULT_KIND_CODES, faultKindOfCode, faultLabels } from '../src/theme/flags.js';
import { refusedField, refusedFieldText } from '../src/theme/errors.js';
import { addressText, kernelAddress, leaseSeekers, withKernelAddresses } from '../src/theme/instanceAddress.js';
import { savedSecretText } from '../src/theme/settingsRules.js';
import { describeUpdateError } from '../src/theme/updates.js';
import { kernelNoticeSettled } from '../src/views/legacy/shellModel.js';

describe('error codes and fault kinds', () => {
  it('maps every one of the sixteen codes back to its kind and nothing else', () => {
    expect(Object.keys(FAULT_KIND_CODES).sort()).toEqual(Object.keys(faultLabels).sort());
    for (const [kind, code] of Object.entries(FAULT_KIND_CODES)) expect(faultKindOfCode(code)).toBe(kind);
    expect(new Set(Object.values(FAULT_KIND_CODES)).size).toBe(16);
    for (const other of ['B1005', 'E9999', '', null, undefined, 'toString']) expect(faultKindOfCode(other)).toBeNull();
  });
});

describe('the address an instance shows', () => {
  it.each([
    // profile, kernel, kind, state, shown
    ['10.1.0.2', '10.144.144.1', 'tun', 'running', '10.1.0.2'],
    [null, '10.144.144.1', 'tun', 'running', '10.144.144.1'],
    ['', '10.144.144.7', 'proxy', undefined, '10.144.144.7'],
    [null, null, 'tun', 'running', '等待分配'],
    [undefined, null, 'proxy', 'starting', '等待分配'],
    [null, null, 'tun', 'stopped', '未运行，启动后分配'],
    [null, null, 'proxy', 'faulted', '未运行，启动后分配'],
    ['10.1.0.2', null, 'tun', 'stopped', '10.1.0.2'],
    [null, null, 'relay', 'stopped', '仅中转'],
  ])('profile %s, kernel %s, %s %s → %s', (profile, kernel, kind, state, shown) => {
    expect(addressText(profile, kernel, kind, state)).toBe(shown);
  });

  it('reads the kernel address without its prefix length', () => {
    expect(kernelAddress({ ipv4: null, ipv4_cidr: '10.144.144.1/24' })).toBe('10.144.144.1');
    expect(kernelAddress({ ipv4: '10.144.144.3', ipv4_cidr: '10.144.144.3/24' })).toBe('10.144.144.3');
    expect(kernelAddress({ ipv4: null, ipv4_cidr: null })).toBeNull();
    expect(kernelAddress(null)).toBeNull();
  });

  it('asks only running instances without a profile address, and fills only those', () => {
    const rows = [
      { id: 'b', ipv4: null, on: true },
      { id: 'a', ipv4: '', on: true },
      { id: 'c', ipv4: '10.0.0.3', on: true },
      { id: 'd', ipv4: null, on: false },
    ];
    expect(leaseSeekers(rows, (r) => r.on)).toEqual(['a', 'b']);
    const filled = withKernelAddresses(rows, { a: '10.144.144.1', c: '10.9.9.9' });
    expect(filled.map((r) => r.ipv4)).toEqual([null, '10.144.144.1', '10.0.0.3', null]);
    expect(withKernelAddresses(rows, {})).toBe(rows);
  });
});

describe('secret strengths in words', () => {
  it.each([
    [true, 'os_protected', '已保存（平台保护）'],
    [true, 'weak_file', '已保存（本机密钥文件加密）'],
    [true, undefined, '已保存'],
    [false, 'os_protected', '缺失'],
  ])('has %s, %s → %s', (has, strength, text) => {
    expect(savedSecretText(has, strength)).toBe(text);
  });
});

describe('a refused field', () => {
  it('names the field and the refused character from the backend detail', () => {
    const err = {
      code: 'E3001',
      message: '配置字段不合法',
      hint: '打开实例配置修正高亮字段',
      detail: 'invalid field `name`: character ` ` is not allowed (use a-z A-Z 0-9 - _)',
    };
    const r = refusedField(err);
    expect(r).toEqual({ field: 'name', detail: 'character ` ` is not allowed (use a-z A-Z 0-9 - _)', char: ' ' });
    expect(refusedFieldText(r)).toBe('不能包含空格（「 」）；只能用 a-z A-Z 0-9 - _');
    expect(refusedFieldText(refusedField({ ...err, detail: 'invalid field `name`: character `é` is not allowed (use a-z A-Z 0-9 - _)' }))).toBe(
      '不能包含「é」；只能用 a-z A-Z 0-9 - _',
    );
    expect(refusedFieldText(refusedField({ ...err, detail: 'invalid field `name`: must not start with `-` or `.`' }))).toBe(
      '没有通过检查：must not start with `-` or `.`',
    );
    expect(refusedField({ ...err, detail: 'preflight(`x`) reported E3001' })).toBeNull();
    expect(refusedField('plain text')).toBeNull();
  });
});

describe('a failed update check', () => {
  it.each([
    ['curl exit 6: curl: (6) Could not resolve host: updates.example', '连不上更新服务器：检查网络连接或系统代理后再试。'],
    ['curl exit 7: curl: (7) Failed to connect', '连不上更新服务器：检查网络连接或系统代理后再试。'],
    ['curl exit 22: curl: (22) The requested URL returned error: 404', '更新服务器没有给出可用的答复，稍后再试。'],
    ['latest.json: no build for linux-x86_64', '更新服务器发布的更新信息无法使用，已忽略这次更新。'],
  ])('%s', (raw, text) => {
    expect(describeUpdateError(raw)).toEqual({ text, detail: raw });
  });
});

describe('the legacy missing-kernel notice', () => {
  const notice = (detail) => ({ kind: 'error', error: { code: 'E1001', message: '所选内核版本未安装', hint: '', detail } });
  it('goes once the version it names is installed, or any when it names none', () => {
    const named = notice('preflight(`x`) reported E1001: kernel 2.6.4 is not installed');
    expect(kernelNoticeSettled(named, [])).toBe(false);
    expect(kernelNoticeSettled(named, [{ version: '2.7.1' }])).toBe(false);
    expect(kernelNoticeSettled(named, [{ version: '2.7.1' }, { version: '2.6.4' }])).toBe(true);
    expect(kernelNoticeSettled(notice(undefined), [{ version: '2.7.1' }])).toBe(true);
    expect(kernelNoticeSettled({ kind: 'error', error: { code: 'E2002' } }, [{ version: '2.6.4' }])).toBe(false);
    expect(kernelNoticeSettled(null, [{ version: '2.6.4' }])).toBe(false);
  });
});
