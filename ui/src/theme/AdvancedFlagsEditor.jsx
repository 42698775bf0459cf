import { useState } from 'react';
import { FLAG_GROUPS, parseMtu } from './flagFields.js';

// A key is masked like a password and never offered to autofill; the eye button
// shows it on purpose.
function SecretField({ field, value, set, problem }) {
  const [shown, setShown] = useState(false);
  return (
    <div className={`adv-field adv-secret${problem ? ' is-invalid' : ''}`} data-invalid={problem ? 'true' : undefined}>
      <label>
        <span>{field.label}</span>
        <input
          data-field={`advanced.${field.key}`}
          aria-invalid={problem ? 'true' : undefined}
          type={shown ? 'text' : 'password'}
          className={field.mono ? 'mono' : undefined}
          placeholder={field.placeholder}
          autoComplete="new-password"
          spellCheck={false}
          data-lpignore="true"
          value={value ?? ''}
          onChange={(e) => set(field.key, e.target.value)}
        />
      </label>
      <button type="button" className="adv-reveal" aria-pressed={shown} onClick={() => setShown((s) => !s)}>
        {shown ? '隐藏' : '显示'}
      </button>
      <Problem text={problem} />
    </div>
  );
}

// What a refused flag takes, said under it.
function Problem({ text }) {
  return text ? (
    <span className="adv-problem field-problem f3-field-problem" role="alert">
      {text}
    </span>
  ) : null;
}

function Field({ field, value, set, problem }) {
  const v = value[field.key];
  if (field.type === 'switch') {
    return (
      <label className="adv-switch">
        <input type="checkbox" checked={Boolean(v)} onChange={(e) => set(field.key, e.target.checked)} />
        <span>
          {field.label}
          {field.hint ? <em> {field.hint}</em> : null}
        </span>
      </label>
    );
  }
  let control;
  if (field.type === 'select') {
    control = (
      <select value={v ?? ''} onChange={(e) => set(field.key, e.target.value)}>
        {field.options.map(([val, label]) => (
          <option key={val} value={val}>
            {label}
          </option>
        ))}
      </select>
    );
  } else if (field.type === 'mtu') {
    // A text box: a number box would hide what was typed ("abc", "-5") behind an empty value.
    control = (
      <input
        type="text"
        inputMode="numeric"
        className="mono"
        placeholder="常用 576–1500"
        data-field={`advanced.${field.key}`}
        aria-invalid={problem ? 'true' : undefined}
        value={v ?? ''}
        onChange={(e) => set(field.key, parseMtu(e.target.value))}
      />
    );
  } else if (field.secret) {
    return <SecretField field={field} value={v} set={set} problem={problem} />;
  } else {
    control = (
      <input
        type="text"
        data-field={`advanced.${field.key}`}
        aria-invalid={problem ? 'true' : undefined}
        className={field.mono ? 'mono' : undefined}
        placeholder={field.placeholder}
        value={v ?? ''}
        onChange={(e) => set(field.key, e.target.value)}
      />
    );
  }
  return (
    <label className={`adv-field${problem ? ' is-invalid' : ''}`} data-invalid={problem ? 'true' : undefined}>
      <span>{field.label}</span>
      {control}
      <Problem text={problem} />
    </label>
  );
}

/**
 * Controlled editor of the 36 kernel flags; each edit hands back a copy with one key
 * replaced. `problems` ({"advanced.<key>": text}) marks refused flags.
 */
export function AdvancedFlagsEditor({ value, onChange, problems }) {
  const set = (key, next) => onChange({ ...value, [key]: next });
  return (
    <div className="adv-fields">
      {FLAG_GROUPS.map((group) => (
        <div className="adv-group" key={group.title}>
          <div className="adv-group-title">{group.title}</div>
          <div className="adv-group-body">
            {group.fields.map((f) => (
              <Field key={f.key} field={f} value={value} set={set} problem={problems?.[`advanced.${f.key}`]} />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
