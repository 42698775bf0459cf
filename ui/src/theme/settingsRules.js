// The global settings' rules that both interfaces follow: which keys an update
// carries, the day field, and the labels of how secrets are kept.

const KEYS = [
  ['auto_start', 'autoStart'],
  ['resume_on_launch', 'resumeOnLaunch'],
  ['log_retain_days', 'logRetainDays'],
];

/** Only the changed settings, under the names the backend takes. */
export function settingsPatch(saved, edited) {
  const patch = {};
  if (!saved || !edited) return patch;
  for (const [view, input] of KEYS) if (saved[view] !== edited[view]) patch[input] = edited[view];
  return patch;
}

/** Both copies exist and differ in a key an update would carry. */
export const isDirty = (saved, edited) => Object.keys(settingsPatch(saved, edited)).length > 0;

/** The day field: digits only, clamped to 1..365; empty is 1. */
export function clampDays(text) {
  const digits = String(text ?? '').replace(/\D+/g, '');
  const n = digits === '' ? 1 : Number(digits);
  return Math.min(365, Math.max(1, n));
}

export const SECRET_STRENGTH_LABELS = {
  os_protected: '系统凭据保护',
  dpapi: 'Windows DPAPI',
  keyring: '系统钥匙串',
  file_0600: '仅当前用户可读',
  plaintext: '未加密（不推荐）',
};

/** A known value by its label, any other as it stands, none as "未知". */
export function secretStrengthLabel(value) {
  if (value === undefined || value === null || value === '') return '未知';
  return Object.hasOwn(SECRET_STRENGTH_LABELS, value) ? SECRET_STRENGTH_LABELS[value] : String(value);
}
