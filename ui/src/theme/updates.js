// Update check and installation through the shell's self-updater.
import { callCommand, isInHost } from './backend.js';
import { formatError } from './errors.js';

let updaterModule = null;
function loadUpdater() {
  if (!updaterModule) updaterModule = import('./host/updater.js');
  return updaterModule;
}

/** Whether to offer the update check at all; never asks outside the window. */
export async function isUpdaterEnabled() {
  if (!isInHost()) return false;
  return (await callCommand('updater_enabled')) === true;
}

function describe(offer) {
  return { version: offer.version, currentVersion: offer.currentVersion, notes: offer.body ?? '' };
}

/** null when no newer release exists, else {version, currentVersion, notes}. */
export async function checkForUpdate() {
  const updater = await loadUpdater();
  const offer = await updater.check();
  return offer ? describe(offer) : null;
}

/**
 * Installs the release the user was shown. The updater is asked again first, and only
 * an offer of that same version is installed: a release withdrawn meanwhile installs
 * nothing, a newer one comes back so the view can show it before anything is done.
 * Resolves with {installed: true, update} or {installed: false, update: the current
 * offer or null}.
 */
export async function installUpdate(expectedVersion) {
  const updater = await loadUpdater();
  const offer = await updater.check();
  if (!offer) return { installed: false, update: null };
  if (offer.version !== expectedVersion) return { installed: false, update: describe(offer) };
  await offer.downloadAndInstall();
  return { installed: true, update: describe(offer) };
}

/** Opens the program's release page in the default browser. */
export function openReleasesPage() {
  return callCommand('open_releases_page');
}

// curl's exit codes for a server it could not reach: name resolution, proxy, connection,
// time-out, TLS set-up and certificate checks.
const UNREACHABLE_CURL_CODES = new Set([5, 6, 7, 28, 35, 51, 52, 56, 58, 59, 60, 77, 83, 90, 91]);

/**
 * A failed update check in words: {text, detail}. The updater's own text (curl's
 * exit and message, a malformed feed) is kept as the technical detail, never the sentence.
 */
export function describeUpdateError(err) {
  const raw = err && typeof err === 'object' && 'code' in err ? formatError(err) : String(err ?? '');
  const curl = /^curl exit (\d+)/.exec(raw);
  if (curl && UNREACHABLE_CURL_CODES.has(Number(curl[1])))
    return { text: '连不上更新服务器：检查网络连接或系统代理后再试。', detail: raw };
  if (curl) return { text: '更新服务器没有给出可用的答复，稍后再试。', detail: raw };
  if (/^latest\.json|^signature/.test(raw)) return { text: '更新服务器发布的更新信息无法使用，已忽略这次更新。', detail: raw };
  return { text: '这一步没有完成，稍后再试。', detail: raw };
}
