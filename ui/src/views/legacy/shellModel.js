// What the legacy shell derives from its instance list, kept free of React so the
// rules can be checked on their own.

/**
 * The kernel version to name as ready: the default one when it is installed, else
 * any installed one; null while the list is unknown or empty.
 */
export function readyKernelVersion(kernels, defaultVersion) {
  if (!Array.isArray(kernels) || kernels.length === 0) return null;
  return kernels.some((k) => k.version === defaultVersion) ? defaultVersion : kernels[0].version;
}

/** The kernel version a missing-kernel error names in its detail, else null. */
export function missingKernelVersion(error) {
  const m = /kernel (\S+) is not installed/.exec(String(error?.detail ?? ''));
  return m ? m[1] : null;
}

/** Whether a notice about a missing kernel is answered by the installed list `kernels`. */
export function kernelNoticeSettled(notice, kernels) {
  if (notice?.error?.code !== 'E1001' || !Array.isArray(kernels) || kernels.length === 0) return false;
  const missing = missingKernelVersion(notice.error);
  return missing === null || kernels.some((k) => k.version === missing);
}

/** Running count, abnormal count and whether any row is faulted. */
export function instanceCounts(rows) {
  let running = 0;
  let abnormal = 0;
  let severe = false;
  for (const r of rows) {
    if (r.status?.state === 'running') running += 1;
    const faulted = Boolean(r.status?.fault);
    if (faulted || r.health === 'degraded' || (r.subnet_conflicts_with?.length ?? 0) > 0) abnormal += 1;
    if (faulted) severe = true;
  }
  return { total: rows.length, running, abnormal, severe };
}

/** A TUN instance needs administrator rights once the system is known to lack them. */
export function needsElevation(row, system) {
  return Boolean(row) && row.kind === 'tun' && Boolean(system) && system.elevated === false;
}

/** The list with `view` in place of the row with its id; unknown ids change nothing. */
export function replaceRow(rows, view) {
  if (!view || !rows.some((r) => r.id === view.id)) return rows;
  return rows.map((r) => (r.id === view.id ? view : r));
}

/** The list with `view` in place of its row, or appended when the id is new. */
export function upsertRow(rows, view) {
  if (!view) return rows;
  return rows.some((r) => r.id === view.id) ? replaceRow(rows, view) : [...rows, view];
}

/** The event's instance id, for the kinds that concern one selected instance. */
export function eventInstanceId(event) {
  if (!event) return null;
  if (event.kind === 'metrics') return event.sample?.id ?? null;
  if (event.kind === 'topology' || event.kind === 'fault') return event.id ?? null;
  return null;
}

export const THEME_CYCLE = { system: 'light', light: 'dark', dark: 'system' };
export const THEME_LABELS = { system: '跟随系统', light: '浅色', dark: '深色' };

/** Two-digit local hours and minutes. */
export function clockHM(ms) {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}
