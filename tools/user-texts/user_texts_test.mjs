// The texts the backend and the shell can show a user say what this Linux build does: no
// Windows component, status code or data-protection name, and no internal version name,
// in any string literal of the program's own sources (tests and fuzzers aside).
//   node --test user_texts_test.mjs   (QRB_SOURCE_DIR: the repository root)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = process.env.QRB_SOURCE_DIR;
assert.ok(root, 'QRB_SOURCE_DIR names the repository');

const WORDS = [
  ['a Windows driver', /wintun|packet\.dll/i],
  ['a Windows status code', /0xC0000135/i],
  // The stored "dpapi:" reference and ".dpapi" file names keep their lower-case spelling.
  ['the Windows data-protection name', /DPAPI/],
  ['a Windows job object', /job object/i],
  ['an internal version name', /\bV3\b/],
];

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return ['tests', 'fuzz', 'node_modules'].includes(name) ? [] : sources(path);
    return /\.(cpp|hpp)$/.test(name) ? [path] : [];
  });
}

// String literals of C++ text, raw strings included; comments are skipped.
export function literals(text) {
  const out = [];
  for (let i = 0; i < text.length; ) {
    const two = text.slice(i, i + 2);
    if (two === '//') {
      const end = text.indexOf('\n', i);
      i = end < 0 ? text.length : end;
    } else if (two === '/*') {
      const end = text.indexOf('*/', i + 2);
      i = end < 0 ? text.length : end + 2;
    } else if (two === 'R"' && !/[A-Za-z0-9_]/.test(text[i - 1] ?? '')) {
      const open = text.indexOf('(', i);
      const delim = text.slice(i + 2, open);
      const close = text.indexOf(`)${delim}"`, open);
      out.push(text.slice(open + 1, close));
      i = close + delim.length + 2;
    } else if (text[i] === '"' || (text[i] === "'" && !/[0-9A-Fa-f]/.test(text[i - 1] ?? ''))) {
      const quote = text[i];
      let j = i + 1;
      while (j < text.length && text[j] !== quote) j += text[j] === '\\' ? 2 : 1;
      out.push(text.slice(i + 1, j));
      i = j + 1;
    } else {
      i += 1;
    }
  }
  return out;
}

test('the literals reader finds strings and skips comments', () => {
  assert.deepEqual(literals('a = "x // y"; // "no"\n/* "no" */ b = R"js(in "q")js"; c = \'"\';'), ['x // y', 'in "q"', '"']);
});

test('no user-facing text of the backend or the shell names a Windows part or an internal version', () => {
  const files = ['libs', 'app'].flatMap((d) => sources(join(root, d)));
  assert.ok(files.length > 100, `read ${files.length} source files`);
  const found = [];
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    for (const lit of literals(text))
      for (const [what, re] of WORDS) if (re.test(lit)) found.push(`${what} in ${relative(root, file)}: "${lit}"`);
    // A status constant is code, not a literal: the whole text is searched for it.
    if (/0xC0000135/i.test(text.replace(/\/\/.*$/gm, ''))) found.push(`a Windows status code in ${relative(root, file)}`);
  }
  assert.deepEqual(found, []);
});
