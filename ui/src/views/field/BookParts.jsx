// The pieces the book panels (members, services, local rules) and the instance
// panels share: the panel head, the inline editor and the list of rows.
import { useEffect, useState } from 'react';
import { formatError } from '../../theme/errors.js';

/** A book answer as a list; anything else counts as empty. */
export const asList = (value) => (Array.isArray(value) ? value : []);

/** One book read from the backend on mount and on every reload. */
export function useBookList(read) {
  const [items, setItems] = useState([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);
  const load = async () => {
    setLoading(true);
    try {
      setItems(asList(await read()));
      setError(null);
    } catch (err) {
      setError(formatError(err));
    } finally {
      setLoading(false);
    }
  };
  useEffect(() => {
    load();
  }, []);
  return { items, setItems, loading, error, setError, load };
}

export function PanelHead({ title, hint, children }) {
  return (
    <header className="f3-panel-head">
      <div>
        <h3>{title}</h3>
        <p className="f3-note">{hint}</p>
      </div>
      <div className="f3-actions">{children}</div>
    </header>
  );
}

export function EditorHead({ title, disabled, onClose }) {
  return (
    <div className="f3-editor-head">
      <h4>{title}</h4>
      <button type="button" className="f3-btn f3-btn-quiet" disabled={disabled} onClick={onClose}>
        收起
      </button>
    </div>
  );
}

/** The inline editor of one entry: its fields, then save and cancel. */
/** An inline editor; `reason` says why its save is disabled. */
export function BookEditor({ title, saving, canSave, onSave, onClose, reason, children }) {
  const why = !saving && !canSave && reason ? reason : null;
  return (
    <form
      className="f3-editor"
      onSubmit={(e) => {
        e.preventDefault();
        onSave();
      }}
    >
      <EditorHead title={title} disabled={saving} onClose={onClose} />
      <div className="f3-form">{children}</div>
      <div className="f3-actions">
        <button type="submit" className="f3-btn f3-btn-primary" disabled={saving || !canSave} aria-describedby={why ? 'f3-book-blocked' : undefined}>
          {saving ? '保存中…' : '保存'}
        </button>
        <button type="button" className="f3-btn" disabled={saving} onClick={onClose}>
          取消
        </button>
        {why ? (
          <span id="f3-book-blocked" className="f3-book-reason">
            {why}
          </span>
        ) : null}
      </div>
    </form>
  );
}

/** A label wrapping its control. */
export function LabelRow({ label, span, children }) {
  return (
    <label className={`f3-field-row${span ? ' is-span' : ''}`}>
      <span className="f3-label">{label}</span>
      {children}
    </label>
  );
}

/** One option per instance, named "name（network）"; `none` (a text) stands alone when there is no instance. */
export function InstanceOptions({ rows, none }) {
  return (
    <>
      {none && rows.length === 0 ? <option value="">{none}</option> : null}
      {rows.map((r) => (
        <option key={r.id} value={r.id}>
          {`${r.name}（${r.network_name}）`}
        </option>
      ))}
    </>
  );
}

/** The loading line, the empty line, or the rows. */
export function BookRows({ loading, loadingText, emptyText, items, children }) {
  if (loading) return <p className="f3-empty-line">{loadingText}</p>;
  if (items.length === 0) return <p className="f3-empty-line">{emptyText}</p>;
  return <ul className="f3-rows">{items.map(children)}</ul>;
}
