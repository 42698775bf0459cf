// The settings sheet's rules without React: its sections, which servers can be
// probed, and the facts read from the page's user agent. The rules shared with the
// legacy settings view live in the theme layer.

export const SECTIONS = [
  ['general', '通用'],
  ['network', '网络'],
  ['kernel', '内核'],
  ['servers', '地址簿'],
  ['appearance', '外观'],
  ['about', '关于'],
];

export { clampDays, isDirty, secretStrengthLabel, settingsPatch } from '../../theme/settingsRules.js';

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
