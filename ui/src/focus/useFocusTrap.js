import { useEffect, useRef } from 'react';
import { focusableIn } from './focusable.js';
import { pageTrapStack } from './trapStack.js';

/** Gives the focus back to the element that had it when the dialog opened. */
export function useRestoreFocus(open) {
  useEffect(() => {
    if (!open) return undefined;
    const previous = document.activeElement;
    return () => {
      if (previous && typeof previous.focus === 'function' && previous.isConnected) previous.focus();
    };
  }, [open]);
}

/** Keeps the keyboard focus inside an open dialog; only the topmost dialog acts. */
export function useFocusTrap(containerRef, open, options = {}) {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  useRestoreFocus(open);

  useEffect(() => {
    const container = containerRef.current;
    if (!open || !container) return undefined;
    const token = pageTrapStack.push();
    const first = () => focusableIn(container)[0] ?? container;

    const focusInitial = () => {
      if (!pageTrapStack.isActive(token) || container.contains(document.activeElement)) return;
      const initial = optionsRef.current.initialFocusRef?.current;
      const target =
        (initial && initial.isConnected ? initial : null) ?? container.querySelector('[data-autofocus]') ?? first();
      target.focus();
    };
    // At once, so keys typed right after the dialog opens land in it; again on the next frame
    // for content that was not yet focusable.
    focusInitial();
    const frame = requestAnimationFrame(focusInitial);

    const onKey = (e) => {
      if (!pageTrapStack.isActive(token)) return;
      if (e.key === 'Escape') {
        const onEscape = optionsRef.current.onEscape;
        if (onEscape) {
          e.preventDefault();
          onEscape(e);
        }
        return;
      }
      if (e.key !== 'Tab') return;
      const items = focusableIn(container);
      if (items.length === 0) {
        e.preventDefault();
        container.focus();
        return;
      }
      const active = document.activeElement;
      const outside = !container.contains(active);
      if (e.shiftKey && (outside || active === items[0])) {
        e.preventDefault();
        items[items.length - 1].focus();
      } else if (!e.shiftKey && (outside || active === items[items.length - 1])) {
        e.preventDefault();
        items[0].focus();
      }
    };

    const onFocus = (e) => {
      if (!pageTrapStack.isActive(token) || container.contains(e.target)) return;
      e.stopPropagation();
      first().focus();
    };

    document.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocus, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocus, true);
      pageTrapStack.remove(token);
    };
  }, [containerRef, open]);
}
