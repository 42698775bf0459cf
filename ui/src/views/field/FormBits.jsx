// Pieces of the instance forms: labelled fields, the address-book pick, the kernel
// choice and the collapsible advanced flags.
import { useEffect, useState } from 'react';
import { api } from '../../theme/api.js';
import { AdvancedFlagsEditor } from '../../theme/AdvancedFlagsEditor.jsx';
import { countChangedFlags } from '../../theme/flags.js';
import { digitsOnly, insertPeer, kernelLabel, staticIpRequired } from './instanceForm.js';

let fieldSeq = 0;
function useFieldId() {
  const [id] = useState(() => {
    fieldSeq += 1;
    return `f3-field-${fieldSeq}`;
  });
  return id;
}

/**
 * A label over one control; the control gets the id (and the id of the problem text,
 * for aria-describedby) through render props. `problem` marks the field refused.
 */
export function Field({ label, help, span, problem, children }) {
  const id = useFieldId();
  return (
    <div className={`f3-field-row${span ? ' is-span' : ''}${problem ? ' is-invalid' : ''}`} data-invalid={problem ? 'true' : undefined}>
      <label className="f3-label" htmlFor={id}>
        {label}
      </label>
      {children(id, problem ? `${id}-problem` : undefined)}
      {problem ? (
        <span id={`${id}-problem`} className="f3-field-problem" role="alert">
          {problem}
        </span>
      ) : null}
      {help ? <span className="f3-help">{help}</span> : null}
    </div>
  );
}

/** The network mode: one select over the dialog's own [value, label] pairs. */
export function KindField({ kinds, value, onChange }) {
  return (
    <Field label="组网模式">
      {(id) => (
        <select id={id} className="f3-input f3-select" value={value} onChange={(e) => onChange(e.target.value)}>
          {kinds.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

/**
 * The virtual address (DHCP, or nothing for a relay), the static IPv4 it may need, and a
 * proxy's SOCKS5 port; `fp` is the form's useFieldProblems.
 */
export function AddressFields({ form, set, socks5Placeholder, fp }) {
  return (
    <>
      <Field label="虚拟地址">
        {(id) =>
          form.kind === 'relay' ? (
            <span id={id} className="f3-help f3-inline-hint">
              仅中转模式不创建虚拟网卡
            </span>
          ) : (
            <label className="f3-check">
              <input id={id} type="checkbox" checked={form.dhcp} onChange={(e) => set('dhcp', e.target.checked)} />
              <span>自动分配（DHCP）</span>
            </label>
          )
        }
      </Field>
      {staticIpRequired(form) ? (
        <Field label="静态 IPv4 *" problem={fp?.problems.ipv4}>
          {(id, problemId) => (
            <input id={id} className="f3-input f3-mono" placeholder="10.144.144.2" {...fp?.attrs('ipv4')} aria-describedby={problemId} value={form.ipv4} onChange={(e) => set('ipv4', e.target.value)} />
          )}
        </Field>
      ) : null}
      {form.kind === 'proxy' ? (
        <Field label="SOCKS5 端口" problem={fp?.problems.socks5Port}>
          {(id, problemId) => (
            <input
              id={id}
              className="f3-input f3-mono"
              inputMode="numeric"
              placeholder={socks5Placeholder}
              {...fp?.attrs('socks5Port')}
              aria-describedby={problemId}
              value={form.socks5Port}
              onChange={(e) => set('socks5Port', digitsOnly(e.target.value))}
            />
          )}
        </Field>
      ) : null}
    </>
  );
}

/** The address book, installed kernels and stored instances, loaded once per opening; failures leave them empty. */
export function useBooks(open) {
  const [servers, setServers] = useState([]);
  const [kernels, setKernels] = useState([]);
  const [instances, setInstances] = useState([]);
  useEffect(() => {
    if (!open) return undefined;
    let live = true;
    api.listInstances().then(
      (list) => live && setInstances(Array.isArray(list) ? list : []),
      () => live && setInstances([]),
    );
    api.listServers().then(
      (list) => live && setServers(Array.isArray(list) ? list : []),
      () => live && setServers([]),
    );
    api.kernels().then(
      (list) => live && setKernels(Array.isArray(list) ? list : []),
      () => live && setKernels([]),
    );
    return () => {
      live = false;
    };
  }, [open]);
  return { servers, kernels, instances };
}

/** Why the primary button is disabled, beside it; `id` ties it to the button. */
export function BlockedReason({ id, reason }) {
  return reason ? (
    <span id={id} className="f3-foot-reason">
      {reason}
    </span>
  ) : null;
}

export function ServerPick({ servers, peers, onPeers, disabled }) {
  const empty = servers.length === 0;
  return (
    <select
      className="f3-input f3-select"
      aria-label="从地址簿插入服务器"
      value=""
      disabled={disabled || empty}
      onChange={(e) => {
        if (e.target.value) onPeers(insertPeer(peers, e.target.value));
      }}
    >
      <option value="">{empty ? '地址簿为空' : '从地址簿插入…'}</option>
      {servers.map((s) => (
        <option key={s.id} value={s.addr}>
          {s.name} · {s.addr}
        </option>
      ))}
    </select>
  );
}

/** Kernel choices: the default entry, a stored version no longer installed, then every installed one. */
export function KernelOptions({ kernels, value, showDefault = true, keepMissing = false }) {
  const missing = keepMissing && value && !kernels.some((k) => k.version === value);
  return (
    <>
      {showDefault ? <option value="">默认（随全局）</option> : null}
      {missing ? <option value={value}>{value}</option> : null}
      {kernels.map((k) => (
        <option key={k.version} value={k.version}>
          {kernelLabel(k)}
        </option>
      ))}
    </>
  );
}

/** The folded flags; `open`/`onToggle` let the form unfold it at a refused flag. */
export function AdvancedSection({ value, onChange, disabled, open, onToggle, problems }) {
  const changed = countChangedFlags(value);
  return (
    <details className="f3-advanced is-span" open={open} onToggle={(e) => onToggle?.(e.currentTarget.open)}>
      <summary>
        <span>高级参数</span>
        <span className="f3-advanced-count">{changed > 0 ? `已改 ${changed} 项` : '默认配置'}</span>
      </summary>
      <fieldset className="f3-advanced-body" disabled={disabled}>
        <AdvancedFlagsEditor value={value} onChange={onChange} problems={problems} />
      </fieldset>
    </details>
  );
}
