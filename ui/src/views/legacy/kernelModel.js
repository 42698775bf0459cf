// The kernel center's own size and date texts and its smoothed download speed.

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
  let speed = state.speed;
  if (payload.stage === '下载中…') {
    if (state.prevAt !== null && now > state.prevAt && payload.downloaded >= state.prevBytes) {
      const instant = ((payload.downloaded - state.prevBytes) / (now - state.prevAt)) * 1000;
      speed = speed === 0 ? instant : 0.6 * speed + 0.4 * instant;
    }
  } else {
    speed = 0;
  }
  return { speed, prevAt: now, prevBytes: payload.downloaded };
}

/** The bar's fill in percent. */
export function barPercent(p) {
  return p.total > 0 ? Math.min(100, (p.downloaded / p.total) * 100) : (p.percent ?? 0);
}
