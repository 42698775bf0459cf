// Local access rules, written into this computer's firewall only when applied.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api, errorCode, formatError } from '../../theme/index.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { copyText } from '../../focus/index.js';
import { Modal, ModalHead } from './Modal.jsx';
import { BookBody, BookFormDialog, Field } from './BookParts.jsx';
import { ruleBlocker, ruleInput, ruleInputOf, ruleMaySave } from './bookModel.js';

const ACTIONS = { allow: '允许', block: '阻止' };
const DIRECTIONS = { in: '入站', out: '出站' };

function RuleForm({ editing, onClose, onSaved }) {
  const [f, setF] = useState(() =>
    editing
      ? {
          name: editing.name,
          enabled: editing.enabled,
          action: editing.action,
          direction: editing.direction,
          protocol: editing.protocol,
          port: editing.local_port ? String(editing.local_port) : '',
          remoteCidr: editing.remote_cidr,
          note: editing.note ?? '',
        }
      : { name: '', enabled: true, action: 'allow', direction: 'in', protocol: 'tcp', port: '', remoteCidr: '10.126.126.0/24', note: '' },
  );
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const nameRef = useRef(null);
  const set = (patch) => setF((o) => ({ ...o, ...patch }));
  const save = async () => {
    setSaving(true);
    setError('');
    const input = ruleInput(f);
    try {
      const list = await api.upsertAclRule(input, editing?.id);
      onSaved(list, editing ? `已更新「${input.name}」，记得重新应用` : `已添加「${input.name}」，点「应用规则」才会写进防火墙`);
    } catch (err) {
      setError(formatError(err));
      setSaving(false);
    }
  };
  return (
    <BookFormDialog titleId="rule-title" title={editing ? `编辑「${editing.name}」` : '新建规则'} initialFocusRef={nameRef} saving={saving} canSave={ruleMaySave(f)} reason={ruleBlocker(f)} onSave={save} onClose={onClose}>
      <Field label="规则名">
        <input ref={nameRef} placeholder="例如：只允许办公室网段访问 NAS" value={f.name} onChange={(e) => set({ name: e.target.value })} />
      </Field>
      <div className="form-grid">
        <Field label="动作">
          <select value={f.action} onChange={(e) => set({ action: e.target.value })}>
            <option value="allow">允许</option>
            <option value="block">阻止</option>
          </select>
        </Field>
        <Field label="方向">
          <select value={f.direction} onChange={(e) => set({ direction: e.target.value })}>
            <option value="in">入站（别人访问本机）</option>
            <option value="out">出站（本机访问别人）</option>
          </select>
        </Field>
        <Field label="协议">
          <select value={f.protocol} onChange={(e) => set({ protocol: e.target.value })}>
            <option value="tcp">TCP</option>
            <option value="udp">UDP</option>
            <option value="any">全部</option>
          </select>
        </Field>
        <Field label="本机端口（可空 = 全部）">
          <input className="mono" placeholder="5000" disabled={f.protocol === 'any'} value={f.port} onChange={(e) => set({ port: e.target.value })} />
        </Field>
      </div>
      <Field label="远端网段（只允许私有地址）">
        <input className="mono" placeholder="10.126.126.0/24" value={f.remoteCidr} onChange={(e) => set({ remoteCidr: e.target.value })} />
      </Field>
      <Field label="备注（可选）">
        <input placeholder="为什么需要这条规则" value={f.note} onChange={(e) => set({ note: e.target.value })} />
      </Field>
      <label className="check-inline">
        <input type="checkbox" checked={f.enabled} onChange={(e) => set({ enabled: e.target.checked })} />
        启用这条规则
      </label>
      {error ? <div className="banner banner-error">{error}</div> : null}
    </BookFormDialog>
  );
}

function PreviewDialog({ script, onClose }) {
  return (
    <Modal onClose={onClose} labelledBy="preview-title" wide>
      <ModalHead id="preview-title" title="将执行的 nft" onClose={onClose}>
        <button type="button" className="btn btn-sm" onClick={() => copyText(script)}>
          复制
        </button>
      </ModalHead>
      <div className="modal-body">
        <p className="dim">
          只会增删显示名为 <code>Quorbel ACL …</code> 的规则，其他防火墙规则不受影响。
        </p>
        <pre className="script-box mono">{script === '' ? '（当前没有启用的规则：应用后会清空 Quorbel 创建的规则）' : script}</pre>
      </div>
    </Modal>
  );
}

export function AclView({ shell }) {
  const ask = useConfirm();
  const { system, ops } = shell;
  const [list, setList] = useState([]);
  const [loading, setLoading] = useState(true);
  const [opId, setOpId] = useState(null);
  const [error, setError] = useState(null);
  const [info, setInfo] = useState('');
  const [form, setForm] = useState(null);
  const [applying, setApplying] = useState(false);
  const [script, setScript] = useState(null);

  const fail = (err) => setError({ text: formatError(err), code: errorCode(err) });
  const load = useCallback(() => {
    setLoading(true);
    api
      .aclRules()
      .then((l) => setList(Array.isArray(l) ? l : []), fail)
      .finally(() => setLoading(false));
  }, []);
  useEffect(load, [load]);

  const toggle = async (r) => {
    setOpId(r.id);
    setError(null);
    try {
      setList(await api.upsertAclRule(ruleInputOf(r, { enabled: !r.enabled }), r.id));
    } catch (err) {
      fail(err);
    } finally {
      setOpId(null);
    }
  };
  const remove = async (r) => {
    if (!(await ask({ title: `删除规则「${r.name}」？`, body: '已写入防火墙的旧规则会在下次「应用规则」时清掉。', confirmLabel: '删除', danger: true }))) return;
    setOpId(r.id);
    setError(null);
    try {
      setList(await api.removeAclRule(r.id));
      setInfo(`已删除「${r.name}」`);
    } catch (err) {
      fail(err);
    } finally {
      setOpId(null);
    }
  };
  const preview = async () => {
    setError(null);
    try {
      setScript(String((await api.previewAcl()) ?? ''));
    } catch (err) {
      fail(err);
    }
  };
  // Applying with no enabled rule is allowed: it clears the rules written before.
  const apply = async () => {
    const n = list.filter((r) => r.enabled).length;
    if (!(await ask({ title: '应用防火墙规则？', body: `将重写本机防火墙里全部「Quorbel ACL」规则（本次 ${n} 条）。\n\n只影响这台电脑，不会改动其他成员。继续？`, confirmLabel: '应用规则' }))) return;
    setApplying(true);
    setError(null);
    try {
      const res = await api.applyAcl();
      setInfo(`已应用 ${res?.applied ?? 0} 条规则到本机系统防火墙`);
      setScript(String(res?.script ?? ''));
    } catch (err) {
      fail(err);
    } finally {
      setApplying(false);
    }
  };

  return (
    <div className="book">
      <div className="book-head">
        <span className="dim">用本机系统防火墙限制谁能访问这台电脑。只影响当前设备。</span>
        <span className="grow" />
        <button type="button" className="btn" onClick={() => setForm({ mode: 'new' })}>
          新建规则
        </button>
        <button type="button" className="btn" onClick={preview}>
          预览命令
        </button>
        <button type="button" className="btn" disabled={loading} onClick={load}>
          刷新
        </button>
        <button type="button" className="btn btn-primary" disabled={applying} onClick={apply}>
          {applying ? '应用中…' : '应用规则'}
        </button>
      </div>
      <div className="note">
        <b>本机代偿，不是网络级 ACL。</b>EasyTier 2.6.4 没有标签 ACL，这里只把规则写进当前电脑的防火墙； 同网络的其他成员不受影响。远端地址只允许私有 / 虚拟网段，避免误伤公网。
      </div>
      {system && !system.elevated ? (
        <div className="banner banner-warn">
          <span className="banner-text">应用规则需要管理员权限。</span>
          <button type="button" className="btn btn-sm" onClick={ops.restartElevated}>
            以管理员重启
          </button>
        </div>
      ) : null}
      {error ? (
        <div className="banner banner-error">
          <span className="banner-text">{error.text}</span>
          {error.code === 'E5001' ? (
            <button type="button" className="btn btn-sm" onClick={ops.restartElevated}>
              以管理员重启
            </button>
          ) : null}
        </div>
      ) : null}
      {info ? <div className="banner banner-info">{info}</div> : null}
      <BookBody
        loading={loading}
        loadingText="正在读取规则…"
        empty={list.length === 0}
        emptyTitle="还没有规则"
        emptyText="先建一条「只看不改」的规则最安全：例如只允许虚拟网段访问 NAS 的 5000 端口。"
        emptyAction={
          <button type="button" className="btn btn-primary" onClick={() => setForm({ mode: 'new' })}>
            新建规则
          </button>
        }
      >
        <div className="panel">
          <table className="rule-table">
            <thead>
              <tr>
                <th>规则</th>
                <th>方向</th>
                <th>动作</th>
                <th>端口</th>
                <th>远端网段</th>
                <th>启用</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {list.map((r) => (
                <tr key={r.id} className={r.enabled ? undefined : 'is-off'} data-id={r.id}>
                  <td>
                    <div>{r.name}</div>
                    {r.note ? <div className="dim small">{r.note}</div> : null}
                  </td>
                  <td>{DIRECTIONS[r.direction] ?? r.direction}</td>
                  <td className={r.action === 'block' ? 'err-text' : 'tone-ok'}>{ACTIONS[r.action] ?? r.action}</td>
                  <td className="mono">{r.port_label}</td>
                  <td className="mono">{r.remote_cidr}</td>
                  <td>
                    <label className="switch">
                      <input type="checkbox" role="switch" aria-label={`启用 ${r.name}`} checked={r.enabled} disabled={opId === r.id} onChange={() => toggle(r)} />
                      <span className="switch-track" aria-hidden="true" />
                    </label>
                  </td>
                  <td className="row-actions">
                    <button type="button" className="btn btn-sm" onClick={() => setForm({ mode: 'edit', rule: r })}>
                      编辑
                    </button>
                    <button type="button" className="btn btn-sm btn-danger" disabled={opId === r.id} onClick={() => remove(r)}>
                      删除
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </BookBody>
      {form ? (
        <RuleForm
          editing={form.mode === 'edit' ? form.rule : null}
          onClose={() => setForm(null)}
          onSaved={(l, text) => {
            setList(Array.isArray(l) ? l : []);
            setInfo(text);
            setForm(null);
          }}
        />
      ) : null}
      {script !== null ? <PreviewDialog script={script} onClose={() => setScript(null)} /> : null}
    </div>
  );
}
