// A table whose sortable headers order the rows; narrow containers stack each row.
import { useState } from 'react';
import { EmptyState, cx } from './primitives.jsx';
import { nextSort, sortRows } from './data.js';

const INTERACTIVE = 'button, a, input, select, textarea';
const ARROWS = { asc: '↑', desc: '↓', none: '↕' };
const ARIA = { asc: 'ascending', desc: 'descending', none: 'none' };

export function DataTable({ columns, rows, rowKey, onRowAction, rowLabel, empty, label, className }) {
  const [sort, setSort] = useState(null);
  const shown = sortRows(rows, columns, sort);
  const onRowClick = (row) => (e) => {
    if (e.target instanceof Element && e.target.closest(INTERACTIVE)) return;
    onRowAction(row);
  };
  const onRowKey = (row) => (e) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onRowAction(row);
    }
  };
  return (
    <div className={cx('v2-table-wrap', className)}>
      <table className="v2-table" aria-label={label}>
        <thead>
          <tr>
            {columns.map((c) => {
              const state = sort && sort.key === c.key ? sort.dir : 'none';
              return (
                <th key={c.key} scope="col" className={cx(c.align === 'right' && 'v2-right')} aria-sort={c.sortValue ? ARIA[state] : undefined}>
                  {c.sortValue ? (
                    <button type="button" className="v2-th-sort" onClick={() => setSort((s) => nextSort(s, c.key))}>
                      <span>{c.header}</span>
                      <span className="v2-th-arrow" aria-hidden="true">
                        {ARROWS[state]}
                      </span>
                    </button>
                  ) : (
                    c.header
                  )}
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {shown.length === 0 ? (
            <tr className="v2-table-empty">
              <td colSpan={columns.length}>{empty ?? <EmptyState title="暂无数据" description="当前筛选条件下没有可显示的内容。" />}</td>
            </tr>
          ) : (
            shown.map((row) => {
              const action = onRowAction
                ? { tabIndex: 0, onClick: onRowClick(row), onKeyDown: onRowKey(row), className: 'v2-row--action', 'aria-label': rowLabel?.(row) }
                : {};
              return (
                <tr key={rowKey(row)} data-key={rowKey(row)} {...action}>
                  {columns.map((c) => {
                    const content = c.cell(row);
                    const blank = content == null || content === '';
                    return (
                      <td key={c.key} data-label={c.header} className={cx(c.align === 'right' && 'v2-right', blank && 'v2-cell--blank')}>
                        <span className="v2-cell-label" aria-hidden="true">
                          {c.header}
                        </span>
                        <span className="v2-cell-value">{content}</span>
                      </td>
                    );
                  })}
                </tr>
              );
            })
          )}
        </tbody>
      </table>
    </div>
  );
}
