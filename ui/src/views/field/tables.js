// Small tables and filters of the field screen's panels: the palette, the
// notifications, the start-failure groups.
import { faultKindOfCode, faultLabels } from '../../theme/flags.js';
import { faultCount, isFaultEvent, isOrphanEvent } from '../../theme/events.js';

/** Palette items kept by a query, in their order. */
export function filterPaletteItems(items, query) {
  const q = String(query ?? '').trim().toLowerCase();
  if (q === '') return items;
  return items.filter((it) => [it.label, it.keywords ?? '', it.group].join(' ').toLowerCase().includes(q));
}

/** Items grouped by heading, groups in order of first appearance; each item keeps its flat index. */
export function groupPaletteItems(items) {
  const groups = [];
  const byName = new Map();
  items.forEach((item, index) => {
    let g = byName.get(item.group);
    if (!g) {
      g = { group: item.group, items: [] };
      byName.set(item.group, g);
      groups.push(g);
    }
    g.items.push({ item, index });
  });
  return groups;
}

/** The element id of a palette item. */
export function paletteElementId(id) {
  return `f3-cmd-${String(id).replace(/[^A-Za-z0-9_-]/g, '-')}`;
}

/** Next active index for an arrow key, wrapping at both ends. */
export function stepIndex(index, count, down) {
  if (count <= 0) return 0;
  return down ? (index + 1) % count : (index - 1 + count) % count;
}

export const KIND_LABELS = { lifecycle: '状态', fault: '故障', system: '系统' };

/** The entries that need handling: faults of instances that still exist (ids: a Set, optional). */
export function attentionCount(events, ids = null) {
  return faultCount(events, ids);
}

/** Whether the newest entry asks for attention and came after what was seen. */
export function hasUnread(events, seenUntil, ids = null) {
  const newest = events?.[0];
  return Boolean(newest) && isFaultEvent(newest) && !isOrphanEvent(newest, ids) && newest.at_ms > seenUntil;
}

export function instanceCountText(network) {
  return network.total === 0 ? '无实例' : `${network.running}/${network.total} 运行`;
}

const GROUP_OF = {
  kernel_missing: 'kernel',
  kernel_not_executable: 'kernel',
  kernel_probe_failed: 'kernel',
  kernel_checksum_mismatch: 'kernel',
  kernel_unsupported: 'kernel',
  kernel_download_failed: 'kernel',
  permission_required: 'permission',
  port_conflict: 'config',
  config_invalid: 'config',
  secret_unavailable: 'config',
  subnet_conflict: 'config',
  tun_name_in_use: 'config',
};

export const FAILURE_HINTS = {
  kernel: '内核缺失或不可执行。去内核中心安装或切换默认内核，再回来重试。',
  permission: 'TUN 组网需要管理员权限。可以以管理员重启，或把实例改成无 TUN 代理后再试。',
  config: '端口、网段或密钥配置有问题。打开配置修正后，再回来重试。',
  other: '查看实例日志确认原因；修复后可以直接重试，实例不需要重建。',
};

/**
 * The fault kind a start failure is sorted by: its recorded fault, else the kind its
 * error code stands for (a refusal before launch, E1001 among them, records no fault).
 */
export function failureFault(failure) {
  if (!failure) return null;
  if (failure.fault) return failure.fault;
  if (failure.code && Object.hasOwn(faultLabels, failure.code)) return failure.code;
  return faultKindOfCode(failure.code);
}

export function failureGroup(fault) {
  return (fault && GROUP_OF[fault]) || 'other';
}

/** The action buttons of a failure group, in display order: [label, action]. */
export function failureActions(group) {
  const actions = [];
  if (group === 'kernel') actions.push(['打开内核中心', 'kernel']);
  if (group === 'permission') actions.push(['以管理员重启', 'elevate']);
  if (group === 'config') actions.push(['编辑配置', 'config']);
  actions.push(['查看日志', 'logs']);
  if (group === 'kernel' || group === 'permission') actions.push(['更多详情', 'traffic']);
  return actions;
}
