// The kernel center's own size and date texts and its smoothed download speed.
import { smoothedSpeed } from '../../theme/downloadSpeed.js';

export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1048576) return `${(n / 1048576).toFixed(1)} MB`;
  if (n >= 1024) return `${Math.round(n / 1024)} KB`;
  return `${n} B`;
}

export function dateText(text) {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? String(text ?? '') : d.toISOString().slice(0, 10);
}

export function usedByText(kernel) {
  const used = kernel.used_by ?? [];
  return used.length > 0 ? `被 ${used.length} 个实例占用（${used.join('、')}）` : null;
}

/** The next speed state for a progress payload seen at `now`: {speed, prevAt, prevBytes}. */
export function nextSpeed(state, payload, now) {
  const prev = state.prevAt === null ? null : { at: state.prevAt, downloaded: state.prevBytes };
  return { speed: smoothedSpeed(state.speed, prev, payload, now), prevAt: now, prevBytes: payload.downloaded };
}

/** The bar's fill in percent. */
export function barPercent(p) {
  return p.total > 0 ? Math.min(100, (p.downloaded / p.total) * 100) : (p.percent ?? 0);
}
