// The release list both kernel centers show. Fetching it may take its full timeout when
// the machine is offline, so the last answer (a list or a failure) is kept for a few
// minutes and shown at once when a center opens again; "刷新列表" always asks anew.
// One fetch at a time: a center that opens while one runs waits for the same answer.
import { api } from './api.js';

export const RELEASE_LIST_KEEP_MS = 5 * 60 * 1000;

/** A release-list keeper over `fetchList` (resolves the rows) and `now` (ms). */
export function makeReleaseList(fetchList, now = () => Date.now()) {
  let last = null; // { at, rows } or { at, error }
  let running = null;

  const fetchNow = () => {
    if (!running) {
      running = Promise.resolve()
        .then(fetchList)
        .then(
          (rows) => {
            last = { at: now(), rows: Array.isArray(rows) ? rows : [] };
          },
          (error) => {
            last = { at: now(), error };
          },
        )
        .finally(() => {
          running = null;
        })
        .then(() => last);
    }
    return running;
  };

  return {
    /** The kept answer while it is fresh, else null. */
    kept() {
      return last && now() - last.at < RELEASE_LIST_KEEP_MS ? last : null;
    },
    /** The kept answer while it is fresh (force: never), else a new fetch's. */
    load({ force = false } = {}) {
      const fresh = force ? null : this.kept();
      return fresh ? Promise.resolve(fresh) : fetchNow();
    },
  };
}

export const releaseList = makeReleaseList(() => api.remoteKernels());
