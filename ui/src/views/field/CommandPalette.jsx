// The keyboard way through the field screen: a filtered list of devices and actions.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useFocusTrap } from '../../focus/index.js';
import { Icon } from './Icons.jsx';
import { filterPaletteItems, groupPaletteItems, paletteElementId, stepIndex } from './tables.js';

function Palette({ onClose, items }) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const boxRef = useRef(null);
  const inputRef = useRef(null);
  const listRef = useRef(null);
  useFocusTrap(boxRef, true, { onEscape: onClose, initialFocusRef: inputRef });

  const filtered = useMemo(() => filterPaletteItems(items, query), [items, query]);
  const groups = useMemo(() => groupPaletteItems(filtered), [filtered]);
  const index = Math.min(active, Math.max(0, filtered.length - 1));
  const current = filtered[index];

  useEffect(() => {
    if (index !== active) setActive(index);
  }, [index, active]);

  useEffect(() => {
    if (!current) return;
    const el = listRef.current?.querySelector(`#${CSS.escape(paletteElementId(current.id))}`);
    el?.scrollIntoView({ block: 'nearest' });
  }, [current, filtered]);

  const run = (item) => {
    if (!item) return;
    item.run();
    onClose();
  };

  const onKeyDown = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setActive(stepIndex(index, filtered.length, e.key === 'ArrowDown'));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      run(current);
    }
  };

  return (
    <div className="f3-layer f3-layer-palette">
      <div
        className="f3-backdrop"
        aria-hidden="true"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) onClose();
        }}
      />
      <div ref={boxRef} className="f3-command" role="dialog" aria-modal="true" aria-label="命令面板" tabIndex={-1}>
        <div className="f3-command-input">
          <Icon name="search" />
          <input
            ref={inputRef}
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls="f3-command-list"
            aria-activedescendant={current ? paletteElementId(current.id) : undefined}
            aria-autocomplete="list"
            placeholder="搜索设备、网络或操作"
            aria-label="搜索设备、网络或操作"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setActive(0);
            }}
            onKeyDown={onKeyDown}
          />
          <kbd className="f3-kbd">Esc</kbd>
        </div>
        <div className="f3-command-list" id="f3-command-list" role="listbox" aria-label="命令" ref={listRef}>
          {filtered.length === 0 ? <p className="f3-command-empty">没有匹配项</p> : null}
          {groups.map((g) => (
            <div key={g.group} role="group" aria-label={g.group} className="f3-command-group">
              <div className="f3-command-heading" aria-hidden="true">
                {g.group}
              </div>
              {g.items.map(({ item, index: i }) => (
                <div
                  key={item.id}
                  id={paletteElementId(item.id)}
                  role="option"
                  aria-selected={i === index}
                  className={`f3-command-item${i === index ? ' is-active' : ''}`}
                  onMouseMove={() => {
                    if (i !== index) setActive(i);
                  }}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => run(item)}
                >
                  {item.icon ? <Icon name={item.icon} size={16} /> : <span className="f3-command-noicon" />}
                  <span className="f3-command-label">{item.label}</span>
                  {item.hint ? <span className="f3-command-hint">{item.hint}</span> : null}
                </div>
              ))}
            </div>
          ))}
        </div>
        <footer className="f3-command-foot">
          <span>↑↓ 选择</span>
          <span>Enter 打开</span>
          <span>Esc 关闭</span>
        </footer>
      </div>
    </div>
  );
}

/** Mounted fresh on every opening, so the query and the index start empty. */
export function CommandPalette({ open, onClose, items }) {
  return open ? <Palette onClose={onClose} items={items} /> : null;
}
