// What the demo backend takes from its surroundings: the clock, randomness and
// timers, looked up at call time so tests can replace them.
export const defaultEnv = {
  now: () => Date.now(),
  random: () => Math.random(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id),
};

/** UTC text of a time in milliseconds without the milliseconds: 2026-01-05T08:03:09Z. */
export function utcSeconds(ms) {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

/** UTC text with milliseconds, as the demo writes changed profile records. */
export function utcMillis(ms) {
  return new Date(ms).toISOString();
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** prefix + 8 random base-36 characters. */
export function newId(prefix, random) {
  let s = '';
  for (let i = 0; i < 8; i += 1) s += BASE36[Math.floor(random() * 36) % 36];
  return `${prefix}${s}`;
}

export const MINUTE = 60 * 1000;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;
