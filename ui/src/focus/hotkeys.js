import { useEffect, useRef } from 'react';

/** Inputs, text areas, selections, content-editable elements and text boxes. */
export function isEditableTarget(target) {
  if (!target || typeof target !== 'object') return false;
  const tag = typeof target.tagName === 'string' ? target.tagName.toUpperCase() : '';
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (target.isContentEditable) return true;
  return typeof target.getAttribute === 'function' && target.getAttribute('role') === 'textbox';
}

/** Whether a binding matches a key event. */
export function bindingMatches(binding, e) {
  if (String(binding.key).toLowerCase() !== String(e.key ?? '').toLowerCase()) return false;
  const ctrl = Boolean(e.ctrlKey);
  const meta = Boolean(e.metaKey);
  if (binding.mod && !(ctrl || meta)) return false;
  if (binding.ctrl && !ctrl) return false;
  if (binding.meta && !meta) return false;
  if (!binding.mod && !binding.ctrl && !binding.meta && (ctrl || meta)) return false;
  if (binding.shift && !e.shiftKey) return false;
  if (binding.alt && !e.altKey) return false;
  if (!binding.allowInInput && isEditableTarget(e.target)) return false;
  return true;
}

/** The handler of the first matching binding for a key event, or null. */
export function dispatchHotkey(bindings, e) {
  if (e.defaultPrevented) return null;
  const hit = bindings.find((b) => bindingMatches(b, e));
  if (!hit) return null;
  hit.handler(e);
  return hit;
}

/** Binds keyboard shortcuts on the window; the newest list is always used. */
export function useHotkeys(bindings) {
  const ref = useRef(bindings);
  ref.current = bindings;
  useEffect(() => {
    const onKey = (e) => dispatchHotkey(ref.current ?? [], e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
