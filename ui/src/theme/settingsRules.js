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

// The two strengths the backend reports: a logon-bound system store, or a key file of the
// user's own that seals the secrets (what this build uses on Linux).
export const SECRET_STRENGTH_LABELS = {
  os_protected: '系统凭据保护',
  weak_file: '本机密钥文件加密（仅当前用户可读，弱于系统凭据）',
};

/** A known value by its label, any other as it stands, none as "未知". */
export function secretStrengthLabel(value) {
  if (value === undefined || value === null || value === '') return '未知';
  return Object.hasOwn(SECRET_STRENGTH_LABELS, value) ? SECRET_STRENGTH_LABELS[value] : String(value);
}

/** How an instance's stored secret is kept, in words: "平台保护" only for a system store. */
export function savedSecretText(hasSecret, strength) {
  if (!hasSecret) return '缺失';
  if (strength === 'os_protected') return '已保存（平台保护）';
  if (strength === 'weak_file') return '已保存（本机密钥文件加密）';
  return '已保存';
}
