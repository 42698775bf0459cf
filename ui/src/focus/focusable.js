// Which elements can take the focus inside a dialog.
export const focusableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The focusable elements of a container, in document order. */
export function focusableIn(container) {
  if (!container) return [];
  return [...container.querySelectorAll(focusableSelector)].filter(
    (el) => el.getAttribute('aria-hidden') !== 'true' && !el.hasAttribute('disabled') && el.getClientRects().length > 0,
  );
}
