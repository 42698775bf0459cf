// Page-side updater module over the shell's self-updater.
import { invokePlugin } from './core.js';

/**
 * Asks the updater for a newer release. Resolves with null when there is none, else
 * with an offer {version, currentVersion, body, date} and its install step.
 */
export async function check() {
  const offer = await invokePlugin('updater|check', {});
  if (offer == null || typeof offer !== 'object' || !offer.version) return null;
  const version = String(offer.version);
  return {
    version,
    currentVersion: offer.currentVersion == null ? '' : String(offer.currentVersion),
    body: offer.body == null ? '' : String(offer.body),
    date: offer.date == null ? null : String(offer.date),
    // The version travels with the request so the shell installs only what was offered.
    downloadAndInstall: () => invokePlugin('updater|download_and_install', { version }),
  };
}
