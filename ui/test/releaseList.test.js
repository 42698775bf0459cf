import { describe, expect, it } from 'vitest';
import { RELEASE_LIST_KEEP_MS, makeReleaseList } from '../src/theme/releaseList.js';

function keeper(answers) {
  let t = 0;
  const calls = [];
  const list = makeReleaseList(
    () => {
      calls.push(t);
      const a = answers[Math.min(calls.length - 1, answers.length - 1)];
      return 'err' in a ? Promise.reject(a.err) : Promise.resolve(a.ok);
    },
    () => t,
  );
  return { list, calls, advance: (ms) => (t += ms) };
}

describe('release list keeper', () => {
  it('keeps a failure as well as a list for a while; force and age ask anew', async () => {
    const k = keeper([{ err: { code: 'E1010' } }, { ok: [{ version: '2.8.0' }] }]);
    expect(k.list.kept()).toBeNull();
    expect((await k.list.load()).error).toEqual({ code: 'E1010' });
    k.advance(RELEASE_LIST_KEEP_MS - 1);
    expect((await k.list.load()).error).toEqual({ code: 'E1010' });
    expect(k.calls).toHaveLength(1);
    expect((await k.list.load({ force: true })).rows).toEqual([{ version: '2.8.0' }]);
    k.advance(RELEASE_LIST_KEEP_MS);
    expect(k.list.kept()).toBeNull();
    await k.list.load();
    expect(k.calls).toHaveLength(3);
  });

  it('asks once for loads that overlap; a non-list answer is an empty list', async () => {
    const k = keeper([{ ok: null }]);
    const [a, b] = await Promise.all([k.list.load(), k.list.load({ force: true })]);
    expect(k.calls).toHaveLength(1);
    expect(a).toBe(b);
    expect(a.rows).toEqual([]);
  });
});
