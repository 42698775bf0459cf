// Page-side event module: subscriptions to the events the shell emits.
import { hostBridge } from './bridge.js';
import { invokePlugin } from './core.js';

/**
 * Listens to one event name. The handler gets {event, payload} for every emit, in
 * emit order; resolves to the function that ends the subscription.
 */
export async function listen(event, handler) {
  const unlisten = await hostBridge().listen(event, (payload) => handler({ event, payload }));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (typeof unlisten === 'function') unlisten();
  };
}

/** Emits an event to every listener of the application. */
export function emit(event, payload) {
  return invokePlugin('event|emit', { event, payload: payload === undefined ? null : payload });
}
