export { focusableSelector, focusableIn } from './focusable.js';
export { useFocusTrap, useRestoreFocus } from './useFocusTrap.js';
export { useHotkeys, bindingMatches, dispatchHotkey, isEditableTarget } from './hotkeys.js';
export { copyText } from './copyText.js';
