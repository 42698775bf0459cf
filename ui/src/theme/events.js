// Event entries as both interfaces show them: the source's name, and what the counts
// count, defined once. A fault is an error
// entry, or a warning other than a lifecycle step (a lost control plane, a failed
// resume); a deliberate act logged as a warning (an instance deleted) is not one, and
// neither is an entry about an instance that no longer exists.

export const isFaultEvent = (e) => e?.level === 'error' || (e?.level === 'warn' && e?.kind !== 'lifecycle');

/** Whether the entry names an instance that is not among `ids` (a Set); without ids, never. */
export const isOrphanEvent = (e, ids) => Boolean(ids && e?.instance_id) && !ids.has(e.instance_id);

/** The faults among `events` that still concern an existing instance (or the program). */
export function faultCount(events, ids = null) {
  return (events ?? []).filter((e) => isFaultEvent(e) && !isOrphanEvent(e, ids)).length;
}

/** The source an entry names: its instance, else the program itself ("系统"). */
export function eventSourceName(e) {
  const name = typeof e?.instance_name === 'string' ? e.instance_name.trim() : '';
  // The backend names its own entries "system".
  if (!e?.instance_id && (name === '' || name.toLowerCase() === 'system')) return '系统';
  return name || '系统';
}
