// The built page is what both interfaces show on Linux: no Windows program, part or
// drive path and no internal version name may survive in it, whether a label, a
// placeholder or a hint.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DIST } from './harness.mjs';

const files = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]));

const WINDOWS = [
  ['a Windows program', /\b[\w-]+\.exe\b/gi],
  // In the bundle a backslash is written doubled inside strings, once in templates.
  ['a drive path', /(?<![\w\\])[A-Za-z]:\\{1,2}[A-Za-z]/g],
  ['a Windows tool', /\b(powershell|mstsc|rundll32|regedit)\b|Program Files|%APPDATA%/gi],
  ['a Windows part', /wintun|packet\.dll|0xC0000135|DPAPI|job object/gi],
  // An internal version name beside the words of a text (minified code has identifiers named so).
  ['an internal version name', /(?<=[\u3000-\u9fff\uff00-\uffef]\s*)V3\b|\bV3(?=\s*[\u3000-\u9fff\uff00-\uffef])/g],
];

describe('texts of the built page', () => {
  it('name no Windows program, part or drive path, and no internal version', () => {
    const found = [];
    for (const file of files(DIST).filter((f) => /\.(js|html|css)$/.test(f))) {
      const text = readFileSync(file, 'utf8');
      for (const [what, re] of WINDOWS) {
        for (const m of text.matchAll(re)) found.push(`${what} in ${file.slice(DIST.length + 1)}: …${text.slice(Math.max(0, m.index - 30), m.index + m[0].length + 30)}…`);
      }
    }
    assert.deepEqual(found, []);
  });
});
