import { describe, expect, it } from 'vitest';
import { INSTANCES, compareValues, digitsOnly, instancePasses, nextSort, nextTheme, pageFromHash, paletteGroups, sortRows } from '../src/views/lab/data.js';
import { toastDuration } from '../src/views/lab/Toasts.jsx';

const names = (rows) => rows.map((r) => r.name);

describe('lab page from the hash', () => {
  it.each([
    ['#/lab', 'overview'],
    ['#/lab/', 'overview'],
    ['#/lab/unknown', 'overview'],
    ['#/labs', 'overview'],
    ['#/lab/kernels', 'kernels'],
    ['#/lab/components?x=1', 'components'],
    ['#/lab/Kernels', 'overview'],
    ['', 'overview'],
  ])('%s shows %s', (hash, page) => expect(pageFromHash(hash)).toBe(page));
});

describe('instance filter', () => {
  it.each([
    ['all', '', ['home-lan', 'game-relay', 'office-nas', 'lab-proxy', 'macbook']],
    ['fault', '', ['game-relay']],
    ['running', '', ['home-lan', 'office-nas', 'macbook']],
    ['all', '  10.126 ', ['home-lan', 'macbook']],
    ['all', 'OFFICE', ['office-nas']],
    ['running', 'home lan', ['home-lan', 'macbook']],
    ['fault', 'office', []],
  ])('status %s, search %j', (status, search, want) => {
    expect(names(INSTANCES.filter((i) => instancePasses(i, status, search)))).toEqual(want);
  });
});

describe('table sorting', () => {
  const latency = { key: 'latency', sortValue: (r) => (typeof r.latency === 'number' ? r.latency : 9999) };
  const name = { key: 'name', sortValue: (r) => r.name };
  const cols = [latency, name, { key: 'ip' }];

  it('keeps the given order until sorted, and sorts a missing latency last, ties in given order', () => {
    expect(sortRows(INSTANCES, cols, null)).toBe(INSTANCES);
    const asc = nextSort(null, 'latency');
    expect(names(sortRows(INSTANCES, cols, asc))).toEqual(['home-lan', 'macbook', 'office-nas', 'game-relay', 'lab-proxy']);
    const desc = nextSort(asc, 'latency');
    expect(desc).toEqual({ key: 'latency', dir: 'desc' });
    expect(names(sortRows(INSTANCES, cols, desc))).toEqual(['game-relay', 'lab-proxy', 'office-nas', 'macbook', 'home-lan']);
    expect(nextSort(desc, 'name')).toEqual({ key: 'name', dir: 'asc' });
    expect(sortRows(INSTANCES, cols, { key: 'ip', dir: 'asc' })).toBe(INSTANCES);
  });

  it('compares numbers as numbers and the rest as zh-CN text', () => {
    expect(compareValues(9, 10)).toBeLessThan(0);
    expect(compareValues('9', '10')).toBeGreaterThan(0);
    expect(Math.sign(compareValues('北京', '上海'))).toBe(-1);
  });
});

describe('command palette matching', () => {
  const items = [
    { id: 'a', label: '总览', group: '导航' },
    { id: 'b', label: '新建实例', group: '动作', keywords: 'create new instance' },
    { id: 'c', label: '网络', group: '导航' },
    { id: 'd', label: '其他' },
  ];
  it.each([
    ['', [['导航', ['a', 'c']], ['动作', ['b']], ['命令', ['d']]]],
    ['  CREATE ', [['动作', ['b']]]],
    ['xyz', []],
    ['网', [['导航', ['c']]]],
  ])('%j', (q, want) => {
    expect(paletteGroups(items, q).map((g) => [g.name, g.items.map((i) => i.id)])).toEqual(want);
  });
});

describe('small rules', () => {
  it('moves the theme system → light → dark → system', () => {
    expect([nextTheme('system'), nextTheme('light'), nextTheme('dark')]).toEqual(['light', 'dark', 'system']);
  });
  it('keeps digits only', () => {
    expect(digitsOnly('1a4-')).toBe('14');
    expect(digitsOnly('')).toBe('');
  });
  it('keeps error toasts until closed and others for 4 s unless told', () => {
    expect(toastDuration({ tone: 'error' })).toBeNull();
    expect(toastDuration({ tone: 'success' })).toBe(4000);
    expect(toastDuration({ tone: 'error', duration: 100 })).toBe(100);
  });
});
