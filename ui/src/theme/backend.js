// The page's one adapter to the backend: the shell's bridge inside the application
// window, the in-page demo backend anywhere else.
import { hasHost } from './host/bridge.js';
import { createDemoBackend } from './demo/backend.js';

export const EVENT_BACKEND = 'quorbel://event';
export const EVENT_CLOSE_ASK = 'quorbel://close-ask';
export const EVENT_KERNEL_PROGRESS = 'quorbel://kernel-progress';

let backendSlot = null;

/** True when the page runs inside the application window. */
export function isInHost() {
  return hasHost();
}

/** Builds the host adapter from the shell's page-side core and event modules. */
export function makeHostBackend(core, event) {
  return {
    demo: false,
    call: (command, args) => (args === undefined ? core.invoke(command) : core.invoke(command, args)),
    listen: (handler) => event.listen(EVENT_BACKEND, (e) => handler(e.payload)),
    onCloseAsk: (handler) => event.listen(EVENT_CLOSE_ASK, () => handler()),
    onKernelProgress: (handler) => event.listen(EVENT_KERNEL_PROGRESS, (e) => handler(e.payload)),
  };
}

/** The page's adapter; the first call fills the slot and every later call shares it. */
export function getBackend() {
  if (backendSlot) return backendSlot;
  if (isInHost()) {
    backendSlot = Promise.all([import('./host/core.js'), import('./host/event.js')]).then(([core, event]) =>
      makeHostBackend(core, event),
    );
  } else {
    backendSlot = Promise.resolve(createDemoBackend());
  }
  return backendSlot;
}

/** Sends one command; result and rejection pass through untouched. */
export async function callCommand(command, args) {
  const backend = await getBackend();
  return backend.call(command, args);
}

/**
 * Subscribes through `subscribe` (one of the adapter's listen members) and returns a
 * function that ends the subscription, also when it is called before the
 * subscription has been set up. Failures to subscribe are ignored.
 */
export function subscribe(pick, handler) {
  let unlisten = null;
  let cancelled = false;
  getBackend()
    .then((b) => pick(b)(handler))
    .then((fn) => {
      if (cancelled) fn();
      else unlisten = fn;
    })
    .catch(() => {});
  return () => {
    cancelled = true;
    if (unlisten) {
      const fn = unlisten;
      unlisten = null;
      fn();
    }
  };
}
