// Edits the whole stored configuration of one instance and sends it as one patch.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { formatError } from '../../theme/errors.js';
import { formProblems, inAdvanced, refusedFormField, sameNameText, takenName } from '../../theme/fieldErrors.js';
import { useFieldProblems } from '../../theme/useFieldProblems.js';
import { AddressFields, AdvancedSection, BlockedReason, Field, KernelOptions, KindField, ServerPick, useBooks } from './FormBits.jsx';
import { BrandMark } from './Icons.jsx';
import { Modal, ModalHead } from './Modal.jsx';
import { EDITOR_FIELDS, buildUpdatePatch, editorBlocker, editorForm, editorValid } from './instanceForm.js';

const KINDS = [
  ['tun', 'TUN 组网'],
  ['proxy', '无 TUN 代理'],
  ['relay', '仅中转'],
];

export function InstanceEditor({ open, row, config, onClose, onSaved }) {
  const [form, setForm] = useState(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const closeRef = useRef(null);
  const formRef = useRef(null);
  const fp = useFieldProblems(formRef);
  const { servers, kernels, instances } = useBooks(open);

  useEffect(() => {
    if (!open || !config) {
      setForm(null);
      return;
    }
    setForm(editorForm(config));
    setError(null);
    setBusy(false);
    setAdvancedOpen(false);
    fp.reset();
  }, [open, config]);

  const shown = Boolean(open && row && config && form);
  // A refused field stays marked until it is edited.
  const set = (key, value) => {
    fp.clear(key);
    setForm((f) => ({ ...f, [key]: value }));
  };
  const setAdvanced = (next) => {
    fp.clear(...Object.keys(next).filter((k) => next[k] !== form.advanced[k]).map((k) => `advanced.${k}`));
    set('advanced', next);
  };
  const mark = (list) => {
    if (list.some(([key]) => inAdvanced(key))) setAdvancedOpen(true);
    fp.show(list);
  };
  const valid = form ? editorValid(form, busy) : false;
  const blocked = form && !busy ? editorBlocker(form) : null;
  const running = row?.state === 'running';
  const taken = form && config ? takenName(form.name, instances, config.id) : null;

  const save = async () => {
    if (!valid) return;
    const problems = formProblems(form, EDITOR_FIELDS);
    if (problems.length > 0) {
      setError(null);
      mark(problems);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const view = await api.update(config.id, buildUpdatePatch(form));
      onSaved(view);
      onClose();
    } catch (err) {
      setError(formatError(err));
      const refused = refusedFormField(err);
      if (refused && (EDITOR_FIELDS.includes(refused.key) || inAdvanced(refused.key))) mark([[refused.key, refused.text]]);
      else fp.reset();
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal open={shown} onClose={onClose} closable={!busy} className="f3-modal f3-setup f3-editor-dialog" labelledBy="f3-editor-title" initialFocusRef={closeRef}>
      {shown ? (
        <>
          <ModalHead
            eyebrow={<><BrandMark size={16} />实例</>}
            titleId="f3-editor-title"
            title={`编辑「${config.name}」`}
            sub={running ? '改完整配置；实例运行中，先停止才能保存。' : '改完整配置；内核与高级参数也在这一页，改动在下次启动时生效。'}
            closeRef={closeRef}
            closeDisabled={busy}
            onClose={onClose}
          />
          <form
            ref={formRef}
            className="f3-modal-body f3-setup-body"
            onSubmit={(e) => {
              e.preventDefault();
              save();
            }}
          >
            {running ? <p className="f3-callout is-warning">实例运行中：运行时不能保存改动，先停止实例再保存；改动在下次启动时生效。</p> : null}
            <fieldset className="f3-form" disabled={busy}>
              <Field label="实例名 *" problem={fp.problems.name} help={taken ? sameNameText(taken) : null}>
                {(id, problemId) => <input id={id} className="f3-input" {...fp.attrs('name')} aria-describedby={problemId} value={form.name} onChange={(e) => set('name', e.target.value)} />}
              </Field>
              <Field label="网络名" problem={fp.problems.networkName}>
                {(id, problemId) => (
                  <input id={id} className="f3-input" placeholder="默认与实例名相同" {...fp.attrs('networkName')} aria-describedby={problemId} value={form.networkName} onChange={(e) => set('networkName', e.target.value)} />
                )}
              </Field>
              <Field label="网络密钥" problem={fp.problems.secret}>
                {(id, problemId) => (
                  <input
                    id={id}
                    className="f3-input"
                    type="password"
                    autoComplete="new-password"
                    placeholder="留空不轮换"
                    {...fp.attrs('secret')}
                    aria-describedby={problemId}
                    value={form.secret}
                    onChange={(e) => set('secret', e.target.value)}
                  />
                )}
              </Field>
              <KindField kinds={KINDS} value={form.kind} onChange={(v) => set('kind', v)} />
              <Field label="内核版本" help="切换后下次启动生效；只列本机已安装的内核" problem={fp.problems.kernelVersion}>
                {(id, problemId) => (
                  <select id={id} className="f3-input f3-select" {...fp.attrs('kernelVersion')} aria-describedby={problemId} value={form.kernelVersion} onChange={(e) => set('kernelVersion', e.target.value)}>
                    <KernelOptions kernels={kernels} value={form.kernelVersion} showDefault={form.kernelVersion === ''} keepMissing />
                  </select>
                )}
              </Field>
              <AddressFields form={form} set={set} fp={fp} />
              {[
                ['tcp', 'TCP 监听'],
                ['udp', 'UDP 监听'],
                ['wg', 'WireGuard 监听'],
              ].map(([key, label]) => (
                <Field key={key} label={label} problem={fp.problems[key]}>
                  {(id, problemId) => (
                    <input id={id} className="f3-input f3-mono" inputMode="numeric" {...fp.attrs(key)} aria-describedby={problemId} value={form[key]} onChange={(e) => set(key, e.target.value)} />
                  )}
                </Field>
              ))}
              <Field label="WebSocket">
                {(id) => (
                  <label className="f3-check">
                    <input id={id} type="checkbox" checked={form.ws} onChange={(e) => set('ws', e.target.checked)} />
                    <span>启用 WS 监听</span>
                  </label>
                )}
              </Field>
              <Field label="服务器地址（每行一个）" span problem={fp.problems.peers}>
                {(id, problemId) => (
                  <div className="f3-peers">
                    <ServerPick servers={servers} peers={form.peers} onPeers={(v) => set('peers', v)} disabled={busy} />
                    <textarea id={id} className="f3-input f3-mono f3-textarea" rows={2} {...fp.attrs('peers')} aria-describedby={problemId} value={form.peers} onChange={(e) => set('peers', e.target.value)} />
                  </div>
                )}
              </Field>
              <Field label="代理网段（每行一个 CIDR）" span problem={fp.problems.proxyNetworks}>
                {(id, problemId) => (
                  <textarea
                    id={id}
                    className="f3-input f3-mono f3-textarea"
                    rows={2}
                    {...fp.attrs('proxyNetworks')}
                    aria-describedby={problemId}
                    value={form.proxyNetworks}
                    onChange={(e) => set('proxyNetworks', e.target.value)}
                  />
                )}
              </Field>
              <AdvancedSection value={form.advanced} onChange={setAdvanced} disabled={busy} open={advancedOpen} onToggle={setAdvancedOpen} problems={fp.problems} />
            </fieldset>
            <p className="f3-note">密钥留空表示不轮换；密钥不会回显。对端与代理网段是整体替换。</p>
          </form>
          <footer className="f3-modal-foot">
            {/* The refusal of a save stays beside the button, in view however far the form is scrolled. */}
            {error ? (
              <span className="f3-foot-error" role="alert">
                {error}
              </span>
            ) : (
              <BlockedReason id="f3-editor-blocked" reason={blocked} />
            )}
            <button type="button" className="f3-btn" disabled={busy} onClick={onClose}>
              取消
            </button>
            <button type="button" className="f3-btn f3-btn-primary" disabled={!valid} aria-describedby={!error && blocked ? 'f3-editor-blocked' : undefined} onClick={save}>
              {busy ? '保存中…' : '保存'}
            </button>
          </footer>
        </>
      ) : null}
    </Modal>
  );
}
