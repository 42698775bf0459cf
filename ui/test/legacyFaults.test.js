import { describe, expect, it } from 'vitest';
import { errorExplanations, explain, fallbackExplanation, faultKindCodes, technicalLines } from '../src/views/legacy/faults.js';
import { faultLabels } from '../src/theme/flags.js';

describe('error explanations', () => {
  it('cover every fault kind and no code without a row', () => {
    expect(Object.keys(errorExplanations)).toHaveLength(23);
    expect(Object.keys(faultKindCodes).sort()).toEqual(Object.keys(faultLabels).sort());
    for (const code of Object.values(faultKindCodes)) expect(errorExplanations[code]).toBeDefined();
  });

  it.each([
    ['B1006', null, fallbackExplanation],
    ['B1008', null, fallbackExplanation],
    ['X9999', null, fallbackExplanation],
    ['', null, fallbackExplanation],
    ['E2002', 'crash_loop', errorExplanations.E2002],
    [null, 'tun_driver_missing', errorExplanations.E5002],
    ['B1006', 'port_conflict', errorExplanations.E2002],
    [null, 'no_such_kind', fallbackExplanation],
    ['toString', 'constructor', fallbackExplanation],
  ])('code %s with kind %s', (code, kind, entry) => {
    expect(explain(code, kind)).toBe(entry);
  });

  it('shows the fault identifier only without a code, and leaves empty lines out', () => {
    expect(technicalLines(null, 'tun_driver_missing')).toEqual([{ text: '故障标识：tun_driver_missing', dim: false }]);
    expect(technicalLines({ code: 'E2002', message: 'm', hint: '', detail: 'd' }, 'crash_loop')).toEqual([
      { text: 'm', dim: false },
      { text: 'd', dim: true },
    ]);
    expect(technicalLines({ code: 'B1900', message: '', hint: '' }, null)).toEqual([]);
  });
});
