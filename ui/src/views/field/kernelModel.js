// The kernel center's figures without React: origin names, dates, the bar fill and
// the smoothed download speed.
import { smoothedSpeed } from '../../theme/downloadSpeed.js';

export { ORIGIN_NAMES, originName } from '../../theme/kernelNames.js';

/** The year-month-day of a time text that parses as a date, else the text unchanged. */
export function dateOnly(text) {
  if (text === undefined || text === null || text === '') return '';
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return String(text);
  return d.toISOString().slice(0, 10);
}

export function barFill(progress) {
  if (!progress) return 0;
  const raw = progress.total > 0 ? (progress.downloaded / progress.total) * 100 : progress.percent;
  const n = Number(raw);
  return Number.isFinite(n) ? Math.min(100, n) : 0;
}

/** One progress event applied to the speed state {speed, prev: {at, downloaded} | null}. */
export function nextSpeed(state, event, now) {
  return { speed: smoothedSpeed(state.speed, state.prev, event, now), prev: { at: now, downloaded: event.downloaded } };
}

export function defaultVersion(kernels) {
  return kernels.find((k) => k.is_default)?.version ?? '—';
}

export function referenceCount(kernels) {
  return kernels.reduce((n, k) => n + (k.used_by?.length ?? 0), 0);
}

/** The uninstall button's tooltip, and whether it is blocked by use or default. */
export function uninstallState(k) {
  if (k.is_default) return { blocked: true, title: '默认内核不可卸载，先把默认切到其它版本' };
  const used = k.used_by ?? [];
  if (used.length > 0) return { blocked: true, title: `被 ${used.length} 个实例占用（${used.join('、')}）` };
  return { blocked: false, title: '删除该版本目录（不可恢复）' };
}
