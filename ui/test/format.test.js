import { describe, expect, it } from 'vitest';
import {
  formatAgo,
  formatBytes,
  formatClock,
  formatLatency,
  formatRate,
  formatTimestamp,
} from '../src/theme/format.js';
import { FALLBACK_HINT, errorCode, formatError, toApiError } from '../src/theme/errors.js';

describe('formatters', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [NaN, '0 B'],
    [undefined, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 kB'],
    [1536, '1.5 kB'],
    [102400, '100 kB'],
    [1048576, '1.0 MB'],
    [2 ** 50, '1024 TB'],
  ])('formatBytes(%s) = %s', (v, want) => expect(formatBytes(v)).toBe(want));

  it.each([
    [0, '0 B/s'],
    [null, '0 B/s'],
    [2048, '2.0 kB/s'],
  ])('formatRate(%s) = %s', (v, want) => expect(formatRate(v)).toBe(want));

  it.each([
    [0, '0.00 ms'],
    [0.456, '0.46 ms'],
    [12.34, '12.3 ms'],
    [99.96, '100.0 ms'],
    [150.4, '150 ms'],
    [-1, '—'],
    [undefined, '—'],
    [Infinity, '—'],
  ])('formatLatency(%s) = %s', (v, want) => expect(formatLatency(v)).toBe(want));

  it('formatTimestamp shows local month-day and time, and leaves non-times alone', () => {
    expect(formatTimestamp('2026-01-05T08:03:09Z')).toBe('01-05 16:03:09');
    expect(formatTimestamp(Date.UTC(2026, 0, 5, 8, 3, 9))).toBe('01-05 16:03:09');
    expect(formatTimestamp('not a time')).toBe('not a time');
    expect(formatTimestamp('')).toBe('—');
    expect(formatTimestamp(null)).toBe('—');
    expect(formatClock(Date.UTC(2026, 0, 5, 16, 0, 7))).toBe('00:00:07');
  });

  const now = 1_800_000_000_000;
  it.each([
    [2, '刚刚'],
    [59, '59 秒前'],
    [60, '1 分钟前'],
    [3599, '59 分钟前'],
    [3600, '1 小时前'],
    [25 * 3600, '1 天前'],
    [-10, '刚刚'],
  ])('formatAgo of %s s ago = %s', (s, want) => expect(formatAgo(now - s * 1000, now)).toBe(want));

  it('formatAgo of nothing is a dash', () => {
    expect(formatAgo(undefined, now)).toBe('—');
    expect(formatAgo(NaN, now)).toBe('—');
  });
});

describe('error model', () => {
  it('reads a record with a numeric code and nothing else', () => {
    expect(toApiError({ code: 1005 })).toEqual({ code: '1005', message: '', hint: '' });
  });

  it('keeps a detail only when it has text', () => {
    expect(toApiError({ code: 'E3001', message: 'm', hint: 'h', detail: 'x' })).toEqual({
      code: 'E3001',
      message: 'm',
      hint: 'h',
      detail: 'x',
    });
    expect(toApiError({ code: 'E3001', message: 'm', hint: 'h', detail: '' })).not.toHaveProperty('detail');
  });

  it.each([
    ['a shell refusal text', 'invalid args `instanceId`', 'invalid args `instanceId`'],
    ['a script error', new TypeError('boom'), 'boom'],
    ['null', null, 'null'],
    ['a demo book error', new Error('B0001: 同名服务已存在'), 'B0001: 同名服务已存在'],
  ])('falls back to B1900 for %s', (_name, value, message) => {
    expect(toApiError(value)).toEqual({ code: 'B1900', message, hint: FALLBACK_HINT });
  });

  it('formats the display line without the detail', () => {
    const rec = { code: 'B1005', message: '服务名不能为空', hint: '起个能认出来的名字，例如「NAS 管理页」', detail: 'x' };
    expect(formatError(rec)).toBe('B1005 服务名不能为空 — 起个能认出来的名字，例如「NAS 管理页」');
    expect(formatError({ ...rec, hint: '' })).toBe('B1005 服务名不能为空');
    expect(formatError({ code: 'B1006' })).toBe('B1006 ');
    expect(formatError(new Error('B0001: 服务不存在'))).toBe('B0001: 服务不存在');
    expect(formatError('plain')).toBe('plain');
  });

  it('errorCode is null for anything but a record', () => {
    expect(errorCode({ code: 'B1007' })).toBe('B1007');
    expect(errorCode(new Error('x'))).toBeNull();
    expect(errorCode('B1007')).toBeNull();
    expect(errorCode(null)).toBeNull();
  });
});
