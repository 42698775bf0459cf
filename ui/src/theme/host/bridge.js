// The one place that knows the name of the shell's bridge object. The shell installs
// it on the window before any page script runs.
const HOST_KEY = '__QUORBEL_HOST__';

/** True when the shell's bridge object is present on the window. */
export function hasHost() {
  return typeof window !== 'undefined' && window != null && window[HOST_KEY] != null;
}

/** The shell's bridge object; throws outside the application window. */
export function hostBridge() {
  if (!hasHost()) throw new Error('Quorbel host bridge is not available');
  return window[HOST_KEY];
}
