// Update check and installation through the shell's self-updater.
import { callCommand, isInHost } from './backend.js';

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
