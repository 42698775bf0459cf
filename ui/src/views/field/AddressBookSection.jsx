// The address book of peer servers: add, edit, delete, copy, and a reachability
// badge per tcp:// server measured every 20 s while the section is shown.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { formatError } from '../../theme/errors.js';
import { startProbing } from '../../theme/probeLoop.js';
import { copyText } from '../../focus/index.js';
import { probeTargets } from './settingsModel.js';
import { ErrorAlert } from './Modal.jsx';

/** The probe map, kept by the sheet so it survives leaving the section. */
export function useProbe(active, servers) {
  const [probe, setProbe] = useState({});
  useEffect(() => {
    if (!active) return undefined;
    const targets = probeTargets(servers);
    if (targets.length === 0) return undefined;
    return startProbing(targets, (answers) => {
      const next = {};
      for (const a of answers) next[a.id] = { ok: Boolean(a.ok), ms: a.latency_ms };
      setProbe(next);
    });
  }, [active, servers]);
  return probe;
}

export function AddressBookSection({ probe, servers, setServers, notify }) {
  const ask = useConfirm();
  const [target, setTarget] = useState(null); // null closed, 'new', or a server id
  const [fields, setFields] = useState({ name: '', addr: '', note: '' });
  const [saving, setSaving] = useState(false);
  const [deletingId, setDeletingId] = useState(null);
  const [error, setError] = useState(null);
  const nameRef = useRef(null);

  useEffect(() => {
    if (target !== null) nameRef.current?.focus();
  }, [target]);

  const close = () => {
    setTarget(null);
    setFields({ name: '', addr: '', note: '' });
    setError(null);
  };
  const openNew = () => {
    setFields({ name: '', addr: '', note: '' });
    setError(null);
    setTarget('new');
  };
  const openEdit = (s) => {
    setFields({ name: s.name ?? '', addr: s.addr ?? '', note: s.note ?? '' });
    setError(null);
    setTarget(s.id);
  };

  const input = { name: fields.name.trim(), addr: fields.addr.trim(), note: fields.note.trim() };
  const canSave = target !== null && !saving && input.name !== '' && input.addr !== '';
  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    setError(null);
    try {
      const list = target === 'new' ? await api.addServer(input) : await api.updateServer(target, input);
      setServers(Array.isArray(list) ? list : []);
      notify(target === 'new' ? `已添加「${input.name}」` : `已更新「${input.name}」`, 'success');
      close();
    } catch (err) {
      setError(formatError(err));
    } finally {
      setSaving(false);
    }
  };

  const remove = async (s) => {
    if (!(await ask({ title: `删除服务器「${s.name}」？`, body: '已填进实例里的地址不受影响。', confirmLabel: '删除', danger: true }))) return;
    setDeletingId(s.id);
    setError(null);
    try {
      const list = await api.removeServer(s.id);
      setServers(Array.isArray(list) ? list : []);
      if (target === s.id) close();
      notify(`已删除「${s.name}」`, 'info');
    } catch (err) {
      setError(formatError(err));
    } finally {
      setDeletingId(null);
    }
  };

  const copy = async (addr) => {
    const ok = await copyText(addr);
    notify(ok ? '地址已复制' : '复制失败，请手动选择', ok ? 'success' : 'error');
  };

  return (
    <div className="f3-book">
      <div className="f3-toolbar">
        <button type="button" className="f3-btn f3-btn-primary" disabled={target !== null} onClick={openNew}>
          添加服务器
        </button>
        <span className="f3-note">{servers.length} 个节点</span>
      </div>
      {target !== null ? (
        <form
          className="f3-editor"
          onSubmit={(e) => {
            e.preventDefault();
            save();
          }}
        >
          <h4>{target === 'new' ? '添加服务器' : '编辑服务器'}</h4>
          <label className="f3-field-row">
            <span className="f3-label">名称 *</span>
            <input ref={nameRef} className="f3-input" placeholder="例如：公共节点 / 家里 NAS" value={fields.name} onChange={(e) => setFields((f) => ({ ...f, name: e.target.value }))} />
          </label>
          <label className="f3-field-row">
            <span className="f3-label">地址 *</span>
            <input className="f3-input f3-mono" placeholder="tcp://host:port" value={fields.addr} onChange={(e) => setFields((f) => ({ ...f, addr: e.target.value }))} />
          </label>
          <label className="f3-field-row">
            <span className="f3-label">备注（可选）</span>
            <input className="f3-input" placeholder="这台服务器是什么、归谁管" value={fields.note} onChange={(e) => setFields((f) => ({ ...f, note: e.target.value }))} />
          </label>
          <ErrorAlert error={error} />
          <div className="f3-actions">
            <button type="submit" className="f3-btn f3-btn-primary" disabled={!canSave}>
              {saving ? '保存中…' : '保存'}
            </button>
            <button
              type="button"
              className="f3-btn"
              onClick={() => {
                if (!saving) close();
              }}
            >
              取消
            </button>
          </div>
        </form>
      ) : null}
      {servers.length === 0 && target === null ? <p className="f3-note">地址簿还是空的。点「添加服务器」加入第一个。</p> : null}
      <ul className="f3-servers">
        {servers.map((s) => {
          const p = probe[s.id];
          return (
            <li key={s.id} data-id={s.id}>
              <div className="f3-server-main">
                <div className="f3-server-title">
                  <strong>{s.name}</strong>
                  {p ? <span className={`f3-pill ${p.ok ? 'is-teal' : 'is-danger'}`}>{p.ok ? `${Math.round(p.ms)} ms` : '不可达'}</span> : null}
                </div>
                <span className="f3-mono f3-server-addr">{s.addr}</span>
                {s.note ? <span className="f3-note">{s.note}</span> : null}
              </div>
              <div className="f3-actions">
                <button type="button" className="f3-btn" onClick={() => copy(s.addr)}>
                  复制
                </button>
                <button type="button" className="f3-btn" disabled={saving || deletingId === s.id} onClick={() => openEdit(s)}>
                  编辑
                </button>
                <button type="button" className="f3-btn f3-btn-danger" disabled={deletingId !== null} onClick={() => remove(s)}>
                  {deletingId === s.id ? '删除中…' : '删除'}
                </button>
              </div>
            </li>
          );
        })}
      </ul>
      {target === null && error ? <ErrorAlert error={error} /> : null}
    </div>
  );
}
