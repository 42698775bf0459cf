// The selected instance's live data, held by the shell: loaded on selection and on
// start or stop, polled every 1500 ms while it runs, and fed by backend events.
import { useCallback, useEffect, useRef, useState } from 'react';
import { readLogTail } from '../../theme/logTail.js';
import { api } from '../../theme/index.js';
import { applyDetail, applyEvent, emptyLive } from './liveModel.js';

export const DETAIL_POLL_MS = 1500;

export function useLiveData(selected, reportError, liveHandler) {
  const [live, setLive] = useState(emptyLive);
  const [logBusy, setLogBusy] = useState(false);
  const id = selected?.id ?? null;
  const running = selected?.status?.state === 'running';
  // Answers carry the generation they were asked in; a newer selection drops them.
  const gen = useRef(0);
  const runningRef = useRef(running);
  runningRef.current = running;

  useEffect(() => {
    // A stopped instance shows no live data, whatever events still arrive.
    liveHandler.current = (event) => {
      if (runningRef.current) setLive((l) => applyEvent(l, event, Date.now()));
    };
    return () => {
      liveHandler.current = null;
    };
  }, [liveHandler]);

  useEffect(() => {
    gen.current += 1;
    const mine = gen.current;
    if (id === null) return undefined;
    setLive(emptyLive());
    if (!running) return undefined;
    const current = () => gen.current === mine;
    api.detail(id).then(
      (d) => current() && setLive((l) => applyDetail(l, d, d?.node ? Date.now() : null)),
      () => {},
    );
    api.routes(id).then(
      (routes) => current() && setLive((l) => ({ ...l, routes: Array.isArray(routes) ? routes : [] })),
      (err) => current() && reportError(err),
    )
      .then(() => (current() ? readLogTail(id, 200) : null))
      .then(
        (log) => log && current() && setLive((l) => ({ ...l, log })),
        () => {},
      );

    let inFlight = false;
    const poll = () => {
      if (inFlight || document.visibilityState === 'hidden') return;
      inFlight = true;
      api
        .detail(id)
        .then(
          (d) => current() && setLive((l) => applyDetail(l, d, Date.now())),
          () => {},
        )
        .finally(() => {
          inFlight = false;
        });
    };
    const timer = window.setInterval(poll, DETAIL_POLL_MS);
    const onVisible = () => {
      if (document.visibilityState !== 'hidden') poll();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [id, running, reportError]);

  const refreshLog = useCallback(() => {
    if (id === null) return;
    const mine = gen.current;
    setLogBusy(true);
    readLogTail(id, 200)
      .then(
        (log) => gen.current === mine && setLive((l) => ({ ...l, log })),
        (err) => reportError(err),
      )
      .finally(() => setLogBusy(false));
  }, [id, reportError]);

  return { live, logBusy, refreshLog };
}
