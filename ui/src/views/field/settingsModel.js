// The settings sheet's rules without React: what changed, the day field, which
// servers can be probed, and the facts read from the page's user agent.

export const SECTIONS = [
  ['general', '通用'],
  ['network', '网络'],
  ['kernel', '内核'],
  ['servers', '地址簿'],
  ['appearance', '外观'],
  ['about', '关于'],
];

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

export function isDirty(saved, edited) {
  return Boolean(saved && edited) && Object.keys(settingsPatch(saved, edited)).length > 0;
}

/** The day field: digits only, clamped to 1..365; empty is 1. */
export function clampDays(text) {
  const digits = String(text ?? '').replace(/\D+/g, '');
  const n = digits === '' ? 1 : Number(digits);
  return Math.min(365, Math.max(1, n));
}

const TCP_TARGET = /^tcp:\/\/([^:/]+):(\d+)/;

/** Servers whose address is tcp://host:port (anything may follow), as probe targets. */
export function probeTargets(servers) {
  const targets = [];
  for (const s of servers ?? []) {
    const m = TCP_TARGET.exec(String(s.addr ?? '').trim());
    if (m) targets.push({ id: s.id, host: m[1], port: Number(m[2]) });
  }
  return targets;
}

export const SECRET_STRENGTH_LABELS = {
  os_protected: '系统凭据保护',
  dpapi: 'Windows DPAPI',
  keyring: '系统钥匙串',
  file_0600: '仅当前用户可读',
  plaintext: '未加密（不推荐）',
};

export function secretStrengthLabel(value) {
  if (value === undefined || value === null || value === '') return '未知';
  return Object.hasOwn(SECRET_STRENGTH_LABELS, value) ? SECRET_STRENGTH_LABELS[value] : String(value);
}

/** The system and web-engine versions named in a user-agent text, "未知" when absent. */
export function uaVersions(ua) {
  const text = String(ua ?? '');
  const system = /\(([^)]*)\)/.exec(text)?.[1]?.split(';').map((s) => s.trim()).filter((s) => /linux|windows|mac/i.test(s))[0];
  const engine = /QtWebEngine\/([\d.]+)/.exec(text)?.[1];
  return { system: system || '未知', engine: engine || '未知' };
}

/** "path（n 个文件，x.x KB）". */
export function exportLine(result) {
  return `${result.path}（${result.files} 个文件，${(result.bytes / 1024).toFixed(1)} KB）`;
}

/** Local hour and minute, two digits each, as the update card names the time. */
export function clockHM(date = new Date()) {
  return date.toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
}
