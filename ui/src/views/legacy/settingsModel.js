// The settings view's rules: the day field, the changed keys, labels and the facts
// read from the browser's user agent.

const SETTING_KEYS = [
  ['auto_start', 'autoStart'],
  ['resume_on_launch', 'resumeOnLaunch'],
  ['log_retain_days', 'logRetainDays'],
];

/** Digits only; the number clamped to 1..365, an empty field counting as 1. */
export function parseRetainDays(text) {
  const digits = String(text ?? '').replace(/\D/g, '');
  const n = digits === '' ? 1 : Number(digits);
  return Math.min(365, Math.max(1, n));
}

/** The update input holding only the keys that differ from the saved copy. */
export function changedSettings(saved, working) {
  const input = {};
  if (!saved || !working) return input;
  for (const [key, arg] of SETTING_KEYS) if (saved[key] !== working[key]) input[arg] = working[key];
  return input;
}

export const isChanged = (saved, working) => Object.keys(changedSettings(saved, working)).length > 0;

const SECRET_LABELS = {
  os_protected: '系统凭据保护',
  dpapi: 'Windows DPAPI',
  keyring: '系统钥匙串',
  file_0600: '仅当前用户可读',
  plaintext: '未加密（不推荐）',
};

export function secretStrengthLabel(value) {
  if (value === undefined || value === null || value === '') return '未知';
  return Object.hasOwn(SECRET_LABELS, value) ? SECRET_LABELS[value] : String(value);
}

/**
 * The system's and the web engine's versions from the user-agent text: "NT {version}"
 * under Windows, the platform token (such as "Linux x86_64") elsewhere; the engine is
 * Qt WebEngine here, Edge's WebView2 under Windows.
 */
export function userAgentFacts(ua) {
  const text = String(ua ?? '');
  const nt = /Windows NT ([\w.]+)/.exec(text);
  const linux = /\((?:[^;)]*;\s*)*(Linux[^;)]*)/.exec(text);
  const engine = /QtWebEngine\/([\w.]+)/.exec(text) ?? /Edg\/([\w.]+)/.exec(text);
  return {
    system: nt ? `NT ${nt[1]}` : linux ? linux[1].trim() : '未知',
    engine: engine ? engine[1] : '未知',
  };
}

/** The package size in KB with one decimal. */
export function kilobytes(bytes) {
  return ((bytes ?? 0) / 1024).toFixed(1);
}
