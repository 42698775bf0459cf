// Page-side window module: the calls the page makes on its own window.
import { invokePlugin } from './core.js';

/** Sets the native theme of the current window: "light", "dark", or null to follow the system. */
export function setTheme(theme) {
  return invokePlugin('window|set_theme', { theme: theme === 'light' || theme === 'dark' ? theme : null });
}
