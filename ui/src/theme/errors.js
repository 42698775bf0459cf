// The interface's error form: any rejection becomes an ApiError with text fields,
// shown as "CODE message — hint"; the detail goes into the technical section.

export const FALLBACK_CODE = 'B1900';
export const FALLBACK_HINT = '重试一次；若持续出现请展开技术细节并导出日志';

function isErrorRecord(value) {
  return typeof value === 'object' && value !== null && 'code' in value;
}

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

function scriptErrorMessage(value) {
  return value instanceof Error ? value.message : null;
}

function plainText(value) {
  const msg = scriptErrorMessage(value);
  if (msg !== null) return msg;
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** Reads any rejection value as an ApiError whose fields are all texts. */
export function toApiError(value) {
  if (isErrorRecord(value)) {
    const err = { code: text(value.code), message: text(value.message), hint: text(value.hint) };
    const detail = text(value.detail);
    if (detail !== '') err.detail = detail;
    return err;
  }
  return { code: FALLBACK_CODE, message: plainText(value), hint: FALLBACK_HINT };
}

/** The code of an error record as text, else null. */
export function errorCode(value) {
  return isErrorRecord(value) ? text(value.code) : null;
}

/** The display line of a rejection; the detail is never part of it. */
export function formatError(value) {
  if (isErrorRecord(value)) {
    const hint = text(value.hint);
    return `${text(value.code)} ${text(value.message)}${hint !== '' ? ` — ${hint}` : ''}`;
  }
  return plainText(value);
}

const CHARACTER_NAMES = { ' ': '空格', '\t': '制表符', '\u3000': '全角空格' };

/**
 * The form field a refusal names, from the backend's detail "invalid field `name`:
 * character ` ` is not allowed (…)": {field, detail, char} (char null when none is
 * named), else null.
 */
export function refusedField(value) {
  const detail = isErrorRecord(value) ? text(value.detail) : '';
  const m = /invalid field `([^`]+)`: ([\s\S]*)$/.exec(detail);
  if (!m) return null;
  const ch = /character `([\s\S]+?)` is not allowed/.exec(m[2]);
  return { field: m[1], detail: m[2], char: ch ? ch[1] : null };
}

/** The words under a refused field: which character is refused, else the backend's reason. */
export function refusedFieldText(refusal) {
  if (!refusal) return '';
  if (refusal.char !== null) {
    const named = Object.hasOwn(CHARACTER_NAMES, refusal.char) ? `${CHARACTER_NAMES[refusal.char]}（「${refusal.char}」）` : `「${refusal.char}」`;
    const allowed = /\(use ([^)]+)\)/.exec(refusal.detail);
    return `不能包含${named}${allowed ? `；只能用 ${allowed[1]}` : ''}`;
  }
  return `没有通过检查：${refusal.detail}`;
}
