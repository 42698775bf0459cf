import { describe, expect, it, vi } from 'vitest';
import { bindingMatches, dispatchHotkey, isEditableTarget } from '../src/focus/hotkeys.js';

const el = (tagName, attrs = {}, extra = {}) => ({ tagName, getAttribute: (n) => attrs[n] ?? null, ...extra });
const key = (k, mods = {}, target = el('DIV')) => ({ key: k, target, defaultPrevented: false, ...mods });

describe('hotkey bindings', () => {
  const modK = { key: 'k', mod: true };
  it.each([
    ['mod+K with Ctrl', modK, key('K', { ctrlKey: true }), true],
    ['mod+K with Meta', modK, key('k', { metaKey: true }), true],
    ['mod+K with Ctrl+Shift still matches', modK, key('K', { ctrlKey: true, shiftKey: true }), true],
    ['mod+K without a modifier', modK, key('k'), false],
    ['mod+K typed in a text field', modK, key('k', { ctrlKey: true }, el('INPUT')), false],
    ['mod+K in a field when input is allowed', { ...modK, allowInInput: true }, key('k', { ctrlKey: true }, el('INPUT')), true],
    ['plain K on Ctrl+K', { key: 'k' }, key('k', { ctrlKey: true }), false],
    ['plain K with Alt held', { key: 'k' }, key('k', { altKey: true }), true],
    ['ctrl binding with Meta only', { key: 'k', ctrl: true }, key('k', { metaKey: true }), false],
    ['meta binding with Meta', { key: 'k', meta: true }, key('k', { metaKey: true }), true],
    ['shift binding without Shift', { key: '?', shift: true }, key('?'), false],
    ['alt binding with Alt', { key: 'n', alt: true }, key('N', { altKey: true }), true],
    ['plain key in a content-editable', { key: 'x' }, key('x', {}, el('DIV', {}, { isContentEditable: true })), false],
    ['plain key in a textbox role', { key: 'x' }, key('x', {}, el('DIV', { role: 'textbox' })), false],
    ['other key', modK, key('j', { ctrlKey: true }), false],
  ])('%s', (_name, binding, event, want) => expect(bindingMatches(binding, event)).toBe(want));

  it('calls only the first matching binding and skips suppressed events', () => {
    const first = vi.fn();
    const second = vi.fn();
    const bindings = [
      { key: 'k', mod: true, handler: first },
      { key: 'k', ctrl: true, handler: second },
    ];
    dispatchHotkey(bindings, key('k', { ctrlKey: true }));
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
    dispatchHotkey(bindings, key('k', { ctrlKey: true, defaultPrevented: true }));
    expect(first).toHaveBeenCalledTimes(1);
  });

  it.each([
    [el('TEXTAREA'), true],
    [el('select'), true],
    [el('BUTTON'), false],
    [null, false],
  ])('isEditableTarget(%j) = %s', (target, want) => expect(isEditableTarget(target)).toBe(want));
});
