// Command palette: a filtered, grouped list run from the keyboard or the mouse.
import { useEffect, useRef, useState } from 'react';
import { Dialog } from './Dialog.jsx';
import { Icon } from './Icon.jsx';
import { paletteGroups } from './data.js';
import { cx } from './primitives.jsx';

export function CommandPalette({ open, onClose, items }) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const inputRef = useRef(null);
  const listRef = useRef(null);
  useEffect(() => {
    if (open) {
      setQuery('');
      setActive(0);
    }
  }, [open]);
  const groups = paletteGroups(items, query);
  const flat = groups.flatMap((g) => g.items);
  const current = Math.min(active, Math.max(flat.length - 1, 0));
  useEffect(() => {
    listRef.current?.querySelector('[data-active="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [current, open, query]);
  const run = (item) => {
    if (!item || item.disabled) return;
    onClose();
    item.action();
  };
  const onKeyDown = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (flat.length === 0) return;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((current + step + flat.length) % flat.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      run(flat[current]);
    }
  };
  let index = -1;
  return (
    <Dialog open={open} onClose={onClose} variant="bare" label="命令面板" className="v2-palette" initialFocusRef={inputRef}>
      <div className="v2-palette-search">
        <Icon name="search" size={16} />
        <input
          ref={inputRef}
          className="v2-palette-input"
          placeholder="搜索网络、实例、服务或执行命令"
          aria-label="搜索网络、实例、服务或执行命令"
          role="combobox"
          aria-expanded="true"
          aria-controls="v2-palette-list"
          aria-activedescendant={flat[current] ? `v2-palette-${flat[current].id}` : undefined}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setActive(0);
          }}
          onKeyDown={onKeyDown}
        />
      </div>
      <div className="v2-palette-list" id="v2-palette-list" role="listbox" ref={listRef} aria-label="命令">
        {flat.length === 0 ? <div className="v2-palette-none">没有匹配的命令</div> : null}
        {groups.map((g) => (
          <div key={g.name} role="group" aria-label={g.name} className="v2-palette-group">
            <div className="v2-palette-group-name" aria-hidden="true">
              {g.name}
            </div>
            {g.items.map((it) => {
              index += 1;
              const i = index;
              const on = i === current;
              return (
                <div
                  key={it.id}
                  id={`v2-palette-${it.id}`}
                  role="option"
                  aria-selected={on}
                  aria-disabled={it.disabled || undefined}
                  data-active={on}
                  className={cx('v2-palette-item', on && 'v2-palette-item--active', it.disabled && 'v2-palette-item--disabled')}
                  onMouseMove={() => i !== current && setActive(i)}
                  onClick={() => run(it)}
                >
                  {it.icon ? <Icon name={it.icon} size={16} /> : <span className="v2-palette-noicon" />}
                  <span className="v2-palette-label">{it.label}</span>
                  {it.hint ? <span className="v2-palette-hint">{it.hint}</span> : null}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </Dialog>
  );
}
