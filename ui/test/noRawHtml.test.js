import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

// Names, log lines, release notes and error details come from outside; they must
// only ever reach the page as text.
const RAW_HTML = /dangerouslySetInnerHTML|\.innerHTML\b|\.outerHTML\b|insertAdjacentHTML|document\.write\b|createContextualFragment/;

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : /\.(jsx?|mjs)$/.test(name) ? [path] : [];
  });
}

it('no interface source writes raw HTML', () => {
  const offenders = sources(join(import.meta.dirname, '..', 'src')).filter((p) => RAW_HTML.test(readFileSync(p, 'utf8')));
  expect(offenders).toEqual([]);
});
