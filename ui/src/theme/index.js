// The shared module of the interfaces: bridge and command table, errors and
// formatters, flags, share links, polling, updates, theme, demo backend.
export { isInHost, getBackend, callCommand, subscribe, EVENT_BACKEND, EVENT_CLOSE_ASK, EVENT_KERNEL_PROGRESS } from './backend.js';
export { api } from './api.js';
export { toApiError, errorCode, formatError, refusedField, refusedFieldText, FALLBACK_HINT } from './errors.js';
export { formatBytes, formatRate, formatLatency, formatTimestamp, formatClock, formatAgo } from './format.js';
export {
  defaultAdvancedFlags,
  countChangedFlags,
  faultLabels,
  natTypeLabel,
  isSymmetricNat,
  isEasySymmetricNat,
  costKind,
} from './flags.js';
export { AdvancedFlagsEditor } from './AdvancedFlagsEditor.jsx';
export {
  shareLinkSchemes,
  base64UrlEncode,
  base64UrlDecode,
  cleanLinkText,
  isShareLink,
  parseShareLink,
  makeShareLink,
} from './shareLink.js';
export { useDashboard } from './useDashboard.js';
export { CORE_PROGRAM, CLI_PROGRAM, CORE_EXAMPLE_PATH, CLI_EXAMPLE_PATH, NO_KERNEL_HINT } from './kernelFiles.js';
export { isUpdaterEnabled, checkForUpdate, installUpdate, openReleasesPage, describeUpdateError } from './updates.js';
export { readStored, systemPrefersDark, applyTheme, useTheme } from './themePref.js';
export { createDemoBackend } from './demo/backend.js';
export { useDemoFlag } from './useDemoFlag.js';
export { default as QRCode } from 'qrcode';
