// Page-side tray module: whether the shell shows a tray icon.
import { invokePlugin } from './core.js';

/** The tray icon with this id, or null when the shell shows none (no tray area on this desktop). */
export function getById(id) {
  return invokePlugin('tray|get_by_id', { id });
}
