// The log tail of an instance as both interfaces show it. An instance that never ran
// has no log file yet; the backend answers that with B1005, which is an empty state
// here, not a failure.
import { api } from './api.js';
import { errorCode } from './errors.js';

export const NO_LOG_CODE = 'B1005';
export const NO_LOG_YET = '还没有日志：实例启动后会自动生成。';

/** The tail {path, lines, truncated}; {lines: [], missing: true} when there is no log file yet. */
export async function readLogTail(instanceId, lines) {
  try {
    return await api.log(instanceId, lines);
  } catch (err) {
    if (errorCode(err) === NO_LOG_CODE) return { path: null, lines: [], truncated: false, missing: true };
    throw err;
  }
}
