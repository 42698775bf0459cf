// Small building blocks of the design lab: badges, buttons, fields, tabs, cards.
import { forwardRef, useEffect, useId, useRef } from 'react';
import { pageMotionGate } from '../../theme/motion.js';
import { Icon } from './Icon.jsx';

export const cx = (...names) => names.filter(Boolean).join(' ');

export function Dot({ tone = 'neutral', label, className }) {
  const named = label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true };
  return <span className={cx('v2-dot', `v2-dot--${tone}`, className)} {...named} />;
}

export function Badge({ tone = 'neutral', dot = false, children, className }) {
  return (
    <span className={cx('v2-badge', `v2-badge--${tone}`, className)}>
      {dot ? <Dot tone={tone} /> : null}
      {children}
    </span>
  );
}

export function Spinner() {
  // A spinner that appears is a change: it turns for a while, then rests with the page.
  useEffect(() => pageMotionGate().wake(), []);
  return <span className="v2-spinner" aria-hidden="true" />;
}

export const Button = forwardRef(function Button({ variant = 'secondary', size = 'md', icon, trailingIcon, loading = false, disabled, className, children, type = 'button', ...rest }, ref) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx('v2-btn', `v2-btn--${variant}`, size === 'sm' && 'v2-btn--sm', className)}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      {...rest}
    >
      {loading ? <Spinner /> : icon ? <Icon name={icon} size={16} /> : null}
      {children != null ? <span className="v2-btn-label">{children}</span> : null}
      {trailingIcon ? <Icon name={trailingIcon} size={16} /> : null}
    </button>
  );
});

export function IconButton({ icon, label, variant = 'ghost', size = 'md', className, children, ...rest }) {
  return (
    <button
      type="button"
      className={cx('v2-btn', `v2-btn--${variant}`, 'v2-btn--icon', size === 'sm' && 'v2-btn--sm', className)}
      aria-label={label}
      title={label}
      {...rest}
    >
      <Icon name={icon} size={16} />
      {children}
    </button>
  );
}

export function Checkbox({ label, checked, onChange, className }) {
  return (
    <label className={cx('v2-check', className)}>
      <input type="checkbox" checked={checked} onChange={(e) => onChange?.(e.target.checked)} />
      <span className="v2-check-box" aria-hidden="true">
        <Icon name="check" size={12} />
      </span>
      <span>{label}</span>
    </label>
  );
}

export function Switch({ label, description, checked, onChange, className }) {
  const id = useId();
  return (
    <div className={cx('v2-switch-row', className)}>
      <div className="v2-switch-text">
        <label htmlFor={id} className="v2-switch-label">
          {label}
        </label>
        {description ? <div className="v2-switch-desc" id={`${id}-d`}>{description}</div> : null}
      </div>
      <button
        id={id}
        type="button"
        role="switch"
        aria-checked={checked}
        aria-describedby={description ? `${id}-d` : undefined}
        className={cx('v2-switch', checked && 'v2-switch--on')}
        onClick={() => onChange?.(!checked)}
      >
        <span className="v2-switch-thumb" />
      </button>
    </div>
  );
}

/** A labelled control; the child is called with the props the control must carry. */
export function Field({ label, required = false, hint, error, className, children }) {
  const id = useId();
  const hintId = hint ? `${id}-hint` : null;
  const errorId = error ? `${id}-error` : null;
  const control = {
    id,
    'aria-describedby': [hintId, errorId].filter(Boolean).join(' ') || undefined,
    'aria-invalid': error ? true : undefined,
    required: required || undefined,
  };
  return (
    <div className={cx('v2-field', error && 'v2-field--error', className)}>
      <label className="v2-field-label" htmlFor={id}>
        {label}
        {required ? (
          <span className="v2-required" aria-hidden="true">
            *
          </span>
        ) : null}
      </label>
      {children(control)}
      {hint ? (
        <div className="v2-field-hint" id={hintId}>
          {hint}
        </div>
      ) : null}
      {error ? (
        <div className="v2-field-error" id={errorId} role="alert">
          {error}
        </div>
      ) : null}
    </div>
  );
}

export function Segmented({ options, value, onChange, label, block = false, className }) {
  return (
    <div className={cx('v2-seg', block && 'v2-seg--block', className)} role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          className={cx('v2-seg-item', o.value === value && 'v2-seg-item--on')}
          aria-pressed={o.value === value}
          onClick={() => onChange(o.value)}
        >
          {o.icon ? <Icon name={o.icon} size={14} /> : null}
          <span>{o.label}</span>
        </button>
      ))}
    </div>
  );
}

export function Tabs({ tabs, value, onChange, idPrefix, label, className }) {
  const listRef = useRef(null);
  const enabled = tabs.filter((t) => !t.disabled);
  const select = (tab) => {
    onChange(tab.id);
    requestAnimationFrame(() => listRef.current?.querySelector(`#${CSS.escape(`${idPrefix}-tab-${tab.id}`)}`)?.focus());
  };
  const onKeyDown = (e) => {
    const i = enabled.findIndex((t) => t.id === value);
    let next = null;
    if (e.key === 'ArrowRight') next = enabled[(i + 1) % enabled.length];
    else if (e.key === 'ArrowLeft') next = enabled[(i - 1 + enabled.length) % enabled.length];
    else if (e.key === 'Home') next = enabled[0];
    else if (e.key === 'End') next = enabled[enabled.length - 1];
    if (!next) return;
    e.preventDefault();
    select(next);
  };
  return (
    <div className={cx('v2-tabs', className)} role="tablist" aria-label={label} ref={listRef} onKeyDown={onKeyDown}>
      {tabs.map((t) => {
        const on = t.id === value;
        return (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`${idPrefix}-tab-${t.id}`}
            aria-controls={`${idPrefix}-panel-${t.id}`}
            aria-selected={on}
            tabIndex={on ? 0 : -1}
            disabled={t.disabled}
            className={cx('v2-tab', on && 'v2-tab--on')}
            onClick={() => onChange(t.id)}
          >
            <span>{t.label}</span>
            {t.count != null ? <span className="v2-tab-count">{t.count}</span> : null}
          </button>
        );
      })}
    </div>
  );
}

export function Kpi({ label, value, suffix, foot, tone = 'default', onClick }) {
  const body = (
    <>
      <div className="v2-kpi-label">{label}</div>
      <div className="v2-kpi-value">
        <span className="v2-num">{value}</span>
        {suffix ? <span className="v2-kpi-suffix">{suffix}</span> : null}
      </div>
      {foot ? <div className="v2-kpi-foot">{foot}</div> : null}
    </>
  );
  const cls = cx('v2-kpi', `v2-kpi--${tone}`, onClick && 'v2-kpi--action');
  return onClick ? (
    <button type="button" className={cls} onClick={onClick}>
      {body}
    </button>
  ) : (
    <div className={cls}>{body}</div>
  );
}

export function Card({ title, description, actions, children, className }) {
  const id = useId();
  return (
    <section className={cx('v2-card', className)} aria-labelledby={`${id}-t`}>
      <header className="v2-card-head">
        <div className="v2-card-titles">
          <h2 className="v2-card-title" id={`${id}-t`}>
            {title}
          </h2>
          {description ? <p className="v2-card-desc">{description}</p> : null}
        </div>
        {actions ? <div className="v2-card-actions">{actions}</div> : null}
      </header>
      <div className="v2-card-body">{children}</div>
    </section>
  );
}

export function NetCard({ net, onEnter, onShare }) {
  return (
    <article className="v2-net-card" aria-label={net.name}>
      <div className="v2-net-card-top">
        <Badge tone={net.tone} dot>
          {net.status}
        </Badge>
      </div>
      <h3 className="v2-net-card-name">{net.name}</h3>
      <div className="v2-net-card-meta">{net.meta}</div>
      <div className="v2-net-card-detail v2-mono">{net.detail}</div>
      <p className="v2-net-card-note">{net.note}</p>
      <div className="v2-net-card-actions">
        <Button size="sm" variant="primary" onClick={onEnter}>
          进入
        </Button>
        <Button size="sm" variant="ghost" onClick={onShare}>
          分享
        </Button>
      </div>
    </article>
  );
}

export function EmptyState({ icon = 'search', title, description, action, className }) {
  return (
    <div className={cx('v2-empty', className)}>
      <span className="v2-empty-icon">
        <Icon name={icon} size={24} />
      </span>
      <div className="v2-empty-title">{title}</div>
      {description ? <div className="v2-empty-desc">{description}</div> : null}
      {action ? <div className="v2-empty-action">{action}</div> : null}
    </div>
  );
}

export function Loading({ text = '正在加载…', className }) {
  return (
    <div className={cx('v2-loading', className)} role="status">
      <Spinner />
      <span>{text}</span>
    </div>
  );
}

export function KeyValues({ items }) {
  return (
    <dl className="v2-kv">
      {items.map(([k, v]) => (
        <div className="v2-kv-row" key={k}>
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}
