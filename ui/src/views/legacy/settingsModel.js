// The settings view's rules: the facts read from the browser's user agent and the
// package size; the day field, changed keys and labels are shared with the default
// interface.

export {
  settingsPatch as changedSettings,
  clampDays as parseRetainDays,
  isDirty as isChanged,
  secretStrengthLabel,
} from '../../theme/settingsRules.js';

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
