import { describe, expect, it } from 'vitest';
import { buildPaletteItems } from '../src/views/field/paletteItems.js';
import {
  attentionCount,
  failureActions,
  failureFault,
  failureGroup,
  filterPaletteItems,
  groupPaletteItems,
  hasUnread,
  instanceCountText,
  paletteElementId,
  stepIndex,
} from '../src/views/field/tables.js';

const ops = new Proxy({}, { get: () => () => {} });
const items = (extra = {}) =>
  buildPaletteItems({
    devices: [{ id: 'peer:id:1', name: 'macbook', ip: '10.126.126.3', path: '直连', statusLabel: '在线', type: 'laptop' }],
    primary: null,
    themeResolved: 'light',
    ops,
    notify: () => {},
    refreshAll: () => {},
    openList: () => {},
    ...extra,
  });

describe('palette filter', () => {
  it('typing 网络 keeps exactly the four network actions', () => {
    const kept = filterPaletteItems(items(), ' 网络 ').map((i) => i.label);
    expect(kept).toEqual(['新建网络', '加入网络', '网络工作台', '网络设置']);
  });
  it.each([
    ['QUIT', ['退出 Quorbel']],
    ['126.3', ['macbook']],
    ['nothing-like-this', []],
  ])('%s finds %j', (q, labels) => {
    expect(filterPaletteItems(items(), q).map((i) => i.label)).toEqual(labels);
  });
  it('an empty query keeps everything in order: devices first, then the twelve actions', () => {
    const all = filterPaletteItems(items(), '');
    expect(all).toHaveLength(13);
    expect(all[0].id).toBe('device:peer:id:1');
    expect(all[0].hint).toBe('在线 · 直连');
    expect(all.at(-1).id).toBe('action-quit');
  });
  it('groups in order of first appearance with flat indexes', () => {
    const groups = groupPaletteItems(items());
    expect(groups.map((g) => g.group)).toEqual(['设备', '网络', '操作']);
    expect(groups[2].items[0].index).toBe(3);
  });
  it('texts that follow the theme and the primary', () => {
    const dark = items({ themeResolved: 'dark', primary: { id: 'p', name: 'home' } });
    const byId = Object.fromEntries(dark.map((i) => [i.id, i]));
    expect(byId['action-theme'].label).toBe('切换到日间主题');
    expect(byId['action-instance-workspace'].hint).toBe('home · 流量 / 路由 / 日志 / 配置');
    expect(Object.fromEntries(items().map((i) => [i.id, i]))['action-instance-workspace'].hint).toBe('先启动一个实例');
  });
  it('element ids replace every other character by "-"', () => {
    expect(paletteElementId('device:peer:id:10.0.0.1')).toBe('f3-cmd-device-peer-id-10-0-0-1');
    expect(paletteElementId('action_x-1')).toBe('f3-cmd-action_x-1');
    expect(paletteElementId('设备')).toBe('f3-cmd---');
  });
  it('arrow keys wrap at both ends', () => {
    expect([stepIndex(0, 3, false), stepIndex(2, 3, true), stepIndex(1, 3, true), stepIndex(0, 0, true)]).toEqual([2, 0, 2, 0]);
  });
});

describe('notifications', () => {
  const ev = (at, level, kind = 'fault', instance_id = 'a') => ({ at_ms: at, level, kind, instance_id });
  it('counts the faults of instances that still exist: errors and fault warnings, not a deletion or a recovery', () => {
    const events = [
      ev(1, 'info'), // a recovery
      ev(2, 'warn', 'lifecycle', 'gone'), // "实例已删除"
      ev(3, 'warn', 'lifecycle'),
      ev(4, 'warn'), // a lost control plane
      ev(5, 'error', 'lifecycle'), // → 启动失败
      ev(6, 'error', 'fault', 'gone'), // about a deleted instance
      { at_ms: 7, level: 'warn', kind: 'fault' }, // the program's own
    ];
    expect(attentionCount(events, new Set(['a']))).toBe(3);
    expect(attentionCount(events)).toBe(4);
  });
  it.each([
    ['newest error after seen', [ev(5, 'error')], 0, true],
    ['newest error already seen', [ev(5, 'error')], 5, false],
    ['newest info over an old error', [ev(6, 'info'), ev(5, 'error')], 0, false],
    ['nothing', [], 0, false],
  ])('%s', (_, events, seen, unread) => {
    expect(hasUnread(events, seen)).toBe(unread);
  });
  it('instance count text', () => {
    expect(instanceCountText({ total: 0, running: 0 })).toBe('无实例');
    expect(instanceCountText({ total: 3, running: 2 })).toBe('2/3 运行');
  });
});

describe('start-failure groups', () => {
  it.each([
    [{ fault: 'port_conflict' }, 'port_conflict', 'config', ['编辑配置', '查看日志']],
    // A refusal before launch carries a code and no fault: the code gives the kind.
    [{ code: 'E1001' }, 'kernel_missing', 'kernel', ['打开内核中心', '查看日志', '更多详情']],
    [{ code: 'E5001' }, 'permission_required', 'permission', ['以管理员重启', '查看日志', '更多详情']],
    [{ code: 'E2002' }, 'port_conflict', 'config', ['编辑配置', '查看日志']],
    [{ code: 'B1005' }, null, 'other', ['查看日志']],
    [{ code: 'kernel_missing' }, 'kernel_missing', 'kernel', ['打开内核中心', '查看日志', '更多详情']],
    [{ fault: 'crash_loop', code: 'E1009' }, 'crash_loop', 'other', ['查看日志']],
    [{ fault: 'permission_required' }, 'permission_required', 'permission', ['以管理员重启', '查看日志', '更多详情']],
  ])('%j', (failure, fault, group, labels) => {
    expect(failureFault(failure)).toBe(fault);
    expect(failureGroup(fault)).toBe(group);
    expect(failureActions(group).map(([l]) => l)).toEqual(labels);
  });
});
