// The shared formatters: every figure from the backend is shown through these, so
// both interfaces round and label numbers the same way.

const UNITS = ['B', 'kB', 'MB', 'GB', 'TB'];

function isNum(v) {
  return typeof v === 'number' && Number.isFinite(v);
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

/** Bytes in binary steps of 1024: "1023 B", "1.0 kB", "100 kB". */
export function formatBytes(value) {
  if (!isNum(value) || value <= 0) return '0 B';
  let n = value;
  let unit = 0;
  while (n >= 1024 && unit < UNITS.length - 1) {
    n /= 1024;
    unit += 1;
  }
  const shown = n >= 100 || unit === 0 ? String(Math.round(n)) : n.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}

/** Bytes per second, with its unit also when nothing flows. */
export function formatRate(value) {
  if (!isNum(value) || value <= 0) return '0 B/s';
  return `${formatBytes(value)}/s`;
}

/** Milliseconds with precision that falls as the value grows. */
export function formatLatency(value) {
  if (!isNum(value) || value < 0) return '—';
  if (value < 1) return `${value.toFixed(2)} ms`;
  if (value < 100) return `${value.toFixed(1)} ms`;
  return `${Math.round(value)} ms`;
}

/** A time text or milliseconds as local "MM-DD HH:MM:SS"; an invalid text comes back unchanged. */
export function formatTimestamp(value) {
  if (value === undefined || value === null || value === '') return '—';
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return String(value);
  return `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${formatClock(d.getTime())}`;
}

/** Local time of day "HH:MM:SS". */
export function formatClock(ms) {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

/** The age of a time in milliseconds, in Chinese: "刚刚", "5 分钟前". */
export function formatAgo(ms, now = Date.now()) {
  if (!isNum(ms)) return '—';
  const s = Math.max(0, Math.round((now - ms) / 1000));
  if (s < 3) return '刚刚';
  if (s < 60) return `${s} 秒前`;
  if (s < 3600) return `${Math.floor(s / 60)} 分钟前`;
  if (s < 86400) return `${Math.floor(s / 3600)} 小时前`;
  return `${Math.floor(s / 86400)} 天前`;
}
