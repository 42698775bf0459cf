// Edits the whole stored configuration of one instance and sends it as one patch.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { formatError } from '../../theme/errors.js';
import { AddressFields, AdvancedSection, Field, KernelOptions, KindField, ServerPick, useBooks } from './FormBits.jsx';
import { BrandMark } from './Icons.jsx';
import { ErrorAlert, Modal, ModalHead } from './Modal.jsx';
import { buildUpdatePatch, editorForm, editorValid } from './instanceForm.js';

const KINDS = [
  ['tun', 'TUN 组网'],
  ['proxy', '无 TUN 代理'],
  ['relay', '仅中转'],
];

export function InstanceEditor({ open, row, config, onClose, onSaved }) {
  const [form, setForm] = useState(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const closeRef = useRef(null);
  const { servers, kernels } = useBooks(open);

  useEffect(() => {
    if (!open || !config) {
      setForm(null);
      return;
    }
    setForm(editorForm(config));
    setError(null);
    setBusy(false);
  }, [open, config]);

  const shown = Boolean(open && row && config && form);
  const set = (key, value) => setForm((f) => ({ ...f, [key]: value }));
  const valid = form ? editorValid(form, busy) : false;

  const save = async () => {
    if (!valid) return;
    setBusy(true);
    setError(null);
    try {
      const view = await api.update(config.id, buildUpdatePatch(form));
      onSaved(view);
      onClose();
    } catch (err) {
      setError(formatError(err));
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
            sub="改完整配置；内核与高级参数也在这一页，部分改动下次启动生效。"
            closeRef={closeRef}
            closeDisabled={busy}
            onClose={onClose}
          />
          <form
            className="f3-modal-body f3-setup-body"
            onSubmit={(e) => {
              e.preventDefault();
              save();
            }}
          >
            {row.state === 'running' ? <p className="f3-callout is-warning">实例运行中：名称、密钥、监听端口、内核与高级参数的改动会在下次启动生效。</p> : null}
            <fieldset className="f3-form" disabled={busy}>
              <Field label="实例名 *">{(id) => <input id={id} className="f3-input" value={form.name} onChange={(e) => set('name', e.target.value)} />}</Field>
              <Field label="网络名">
                {(id) => <input id={id} className="f3-input" placeholder="默认与实例名相同" value={form.networkName} onChange={(e) => set('networkName', e.target.value)} />}
              </Field>
              <Field label="网络密钥">
                {(id) => <input id={id} className="f3-input" type="password" autoComplete="new-password" placeholder="留空不轮换" value={form.secret} onChange={(e) => set('secret', e.target.value)} />}
              </Field>
              <KindField kinds={KINDS} value={form.kind} onChange={(v) => set('kind', v)} />
              <Field label="内核版本" help="切换后下次启动生效；只列本机已安装的内核">
                {(id) => (
                  <select id={id} className="f3-input f3-select" value={form.kernelVersion} onChange={(e) => set('kernelVersion', e.target.value)}>
                    <KernelOptions kernels={kernels} value={form.kernelVersion} showDefault={form.kernelVersion === ''} keepMissing />
                  </select>
                )}
              </Field>
              <AddressFields form={form} set={set} />
              {[
                ['tcp', 'TCP 监听'],
                ['udp', 'UDP 监听'],
                ['wg', 'WireGuard 监听'],
              ].map(([key, label]) => (
                <Field key={key} label={label}>
                  {(id) => <input id={id} className="f3-input f3-mono" value={form[key]} onChange={(e) => set(key, e.target.value)} />}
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
              <Field label="服务器地址（每行一个）" span>
                {(id) => (
                  <div className="f3-peers">
                    <ServerPick servers={servers} peers={form.peers} onPeers={(v) => set('peers', v)} disabled={busy} />
                    <textarea id={id} className="f3-input f3-mono f3-textarea" rows={2} value={form.peers} onChange={(e) => set('peers', e.target.value)} />
                  </div>
                )}
              </Field>
              <Field label="代理网段（每行一个 CIDR）" span>
                {(id) => <textarea id={id} className="f3-input f3-mono f3-textarea" rows={2} value={form.proxyNetworks} onChange={(e) => set('proxyNetworks', e.target.value)} />}
              </Field>
              <AdvancedSection value={form.advanced} onChange={(v) => set('advanced', v)} disabled={busy} />
            </fieldset>
            <p className="f3-note">密钥留空表示不轮换；密钥不会回显。对端与代理网段是整体替换。</p>
            <ErrorAlert error={error} />
          </form>
          <footer className="f3-modal-foot">
            <button type="button" className="f3-btn" disabled={busy} onClick={onClose}>
              取消
            </button>
            <button type="button" className="f3-btn f3-btn-primary" disabled={!valid} onClick={save}>
              {busy ? '保存中…' : '保存'}
            </button>
          </footer>
        </>
      ) : null}
    </Modal>
  );
}
