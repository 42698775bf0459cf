/** The interface a location hash asks for: "lab", "legacy" or "field" (prefix tests, case-sensitive). */
export function routeFromHash(hash) {
  const h = typeof hash === 'string' ? hash : '';
  if (h.startsWith('#/lab')) return 'lab';
  if (h.startsWith('#/legacy')) return 'legacy';
  return 'field';
}
