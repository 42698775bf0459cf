// The book of peer addresses that the instance dialog offers for insertion.
import { useEffect, useState } from 'react';
import { api, formatError } from '../../theme/index.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { Modal } from './Modal.jsx';
import { serverTargets } from './bookModel.js';
import { useProbe } from './useProbe.js';
import { Field } from './BookParts.jsx';

export function ServersDialog({ onClose }) {
  const ask = useConfirm();
  const [list, setList] = useState([]);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(null);
  const [form, setForm] = useState(null);
  const probes = useProbe(serverTargets(list), { clearWhenEmpty: false });

  useEffect(() => {
    let live = true;
    api.listServers().then(
      (l) => live && Array.isArray(l) && setList(l),
      (err) => live && setError(formatError(err)),
    );
    return () => {
      live = false;
    };
  }, []);

  const save = async () => {
    setSaving(true);
    setError('');
    const input = { name: form.name.trim(), addr: form.addr.trim(), note: form.note.trim() };
    try {
      const next = form.id ? await api.updateServer(form.id, input) : await api.addServer(input);
      setList(Array.isArray(next) ? next : []);
      setInfo(form.id ? `已更新「${input.name}」` : `已添加「${input.name}」`);
      setForm(null);
    } catch (err) {
      setError(formatError(err));
    } finally {
      setSaving(false);
    }
  };
  const remove = async (s) => {
    if (!(await ask({ title: `删除服务器「${s.name}」？`, body: '已填进实例里的地址不受影响。', confirmLabel: '删除', danger: true }))) return;
    setDeleting(s.id);
    setError('');
    try {
      setList(await api.removeServer(s.id));
    } catch (err) {
      setError(formatError(err));
    } finally {
      setDeleting(null);
    }
  };

  return (
    <Modal onClose={() => !saving && onClose()} labelledBy="servers-title" className="servers-dialog">
      <div className="modal-head">
        <h2 id="servers-title">服务器节点</h2>
        {form ? null : (
          <button type="button" className="btn btn-primary btn-sm" onClick={() => setForm({ id: null, name: '', addr: '', note: '' })}>
            添加服务器
          </button>
        )}
        <button type="button" className="btn btn-ghost btn-sm" disabled={saving} onClick={onClose}>
          关闭
        </button>
      </div>
      <div className="modal-body">
        <p className="dim">维护常用的对端地址（公共节点 / 自建中继 / 家里服务器）。 新建或编辑实例时，可在「连接服务器」下拉里直接选用，多个可叠加。</p>
        {list.length === 0 && !form ? <div className="book-empty-line dim">还没有服务器节点。点右上角「添加服务器」加入第一个。</div> : null}
        <div className="server-list">
          {list.map((s) => {
            const probe = probes[s.id];
            return (
              <div key={s.id} className="server-row" data-id={s.id}>
                <div className="server-main">
                  <div className="server-name">{s.name}</div>
                  {s.note ? <div className="dim small">{s.note}</div> : null}
                </div>
                <div className="server-addr">
                  <span className="mono small">{s.addr}</span>
                  {probe ? <span className={probe.ok ? 'tone-ok small' : 'err-text small'}>{probe.ok ? `${probe.latency} ms` : '不可达'}</span> : null}
                </div>
                <button type="button" className="btn btn-sm" disabled={saving || deleting === s.id} onClick={() => setForm({ id: s.id, name: s.name, addr: s.addr, note: s.note ?? '' })}>
                  编辑
                </button>
                <button type="button" className="btn btn-sm btn-danger" disabled={saving} onClick={() => remove(s)}>
                  {deleting === s.id ? '删除中…' : '删除'}
                </button>
              </div>
            );
          })}
        </div>
        {form ? (
          <div className="server-form">
            <h3>{form.id ? '编辑服务器' : '添加服务器'}</h3>
            <Field label="名称">
              <input placeholder="例如：公共节点 / 家里 NAS" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
            </Field>
            <Field label="地址">
              <input className="mono" placeholder="tcp://host:port" value={form.addr} onChange={(e) => setForm({ ...form, addr: e.target.value })} />
            </Field>
            <Field label="备注（可选）">
              <input placeholder="这台服务器是什么、归谁管" value={form.note} onChange={(e) => setForm({ ...form, note: e.target.value })} />
            </Field>
            <div className="form-actions">
              <button type="button" className="btn btn-primary" disabled={saving || !form.name.trim() || !form.addr.trim()} onClick={save}>
                {saving ? '保存中…' : '保存'}
              </button>
              <button type="button" className="btn" onClick={() => setForm(null)}>
                取消
              </button>
            </div>
          </div>
        ) : null}
        {info ? <div className="banner banner-info">{info}</div> : null}
        {error ? <div className="banner banner-error">{error}</div> : null}
      </div>
    </Modal>
  );
}
