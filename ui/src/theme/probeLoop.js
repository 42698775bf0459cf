// The reachability probe both interfaces run over an address book while it is shown.
import { api } from './api.js';

export const PROBE_PERIOD_MS = 20000;

/**
 * Probes the targets at once and then every 20 s, handing each answer list to
 * onAnswers until the returned stop is called. A failed probe is dropped: the last
 * results stay.
 */
export function startProbing(targets, onAnswers) {
  let live = true;
  const run = () =>
    api.probeEndpoints(targets).then(
      (answers) => {
        if (live && Array.isArray(answers)) onAnswers(answers);
      },
      () => {},
    );
  run();
  const timer = window.setInterval(run, PROBE_PERIOD_MS);
  return () => {
    live = false;
    window.clearInterval(timer);
  };
}
