import { describe, expect, it } from 'vitest';
import { changedSettings, kilobytes, parseRetainDays, secretStrengthLabel, userAgentFacts } from '../src/views/legacy/settingsModel.js';
import { instanceCounts, needsElevation, readyKernelVersion, replaceRow, upsertRow } from '../src/views/legacy/shellModel.js';

describe('settings rules', () => {
  it.each([
    ['0', 1],
    ['', 1],
    ['400', 365],
    ['1a4', 14],
    ['-3', 3],
    ['365', 365],
  ])('day text %j gives %i', (text, n) => {
    expect(parseRetainDays(text)).toBe(n);
  });

  it('sends only the changed keys', () => {
    const saved = { auto_start: false, resume_on_launch: true, log_retain_days: 14 };
    expect(changedSettings(saved, { ...saved, log_retain_days: 30 })).toEqual({ logRetainDays: 30 });
    expect(changedSettings(saved, { ...saved, auto_start: true, resume_on_launch: false })).toEqual({ autoStart: true, resumeOnLaunch: false });
    expect(changedSettings(saved, { ...saved })).toEqual({});
  });

  it.each([
    ['os_protected', '系统凭据保护'],
    ['weak_file', '本机密钥文件加密（仅当前用户可读，弱于系统凭据）'],
    ['file_0600', 'file_0600'],
    [undefined, '未知'],
    ['toString', 'toString'],
  ])('secret strength %s reads %s', (value, label) => {
    expect(secretStrengthLabel(value)).toBe(label);
  });

  it('reads the system and web engine from the user agent', () => {
    expect(userAgentFacts('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36')).toEqual({
      system: 'Linux x86_64',
      engine: '6.4.2',
    });
    expect(userAgentFacts('Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91')).toEqual({ system: 'NT 10.0', engine: '120.0.2210.91' });
    expect(userAgentFacts('')).toEqual({ system: '未知', engine: '未知' });
    expect(kilobytes(48213)).toBe('47.1');
  });
});

describe('shell figures', () => {
  it('names a kernel version only when one is installed, the default first', () => {
    const k = (version) => ({ version });
    for (const [kernels, expected] of [
      [null, null],
      [[], null],
      [[k('2.7.1'), k('2.6.4')], '2.6.4'],
      [[k('2.7.1'), k('2.8.0')], '2.7.1'],
    ]) {
      expect(readyKernelVersion(kernels, '2.6.4')).toBe(expected);
    }
  });


  const r = (id, over = {}) => ({ id, kind: 'tun', health: 'healthy', status: { state: 'running' }, ...over });
  it('counts running and abnormal rows; only a fault is severe', () => {
    expect(instanceCounts([r('a'), r('b', { health: 'degraded' }), r('c', { subnet_conflicts_with: ['a'], status: { state: 'stopped' } })])).toEqual({
      total: 3,
      running: 2,
      abnormal: 2,
      severe: false,
    });
    expect(instanceCounts([r('a', { status: { state: 'faulted', fault: 'crash_loop' } })]).severe).toBe(true);
  });

  it('gates TUN starts only once the system is known to be unelevated', () => {
    expect(needsElevation(r('a'), { elevated: false })).toBe(true);
    expect(needsElevation(r('a'), { elevated: true })).toBe(false);
    expect(needsElevation(r('a'), null)).toBe(false);
    expect(needsElevation(r('a', { kind: 'relay' }), { elevated: false })).toBe(false);
  });

  it('replaces known rows and appends only through upsert', () => {
    const rows = [r('a'), r('b')];
    expect(replaceRow(rows, r('x'))).toBe(rows);
    expect(replaceRow(rows, r('b', { name: 'B' }))[1].name).toBe('B');
    expect(upsertRow(rows, r('x')).map((x) => x.id)).toEqual(['a', 'b', 'x']);
  });
});
