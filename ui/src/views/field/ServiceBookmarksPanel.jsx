// The services tab: bookmarks of what is reachable through the virtual network.
import { useState } from 'react';
import { api } from '../../theme/api.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { formatError } from '../../theme/errors.js';
import { copyText } from '../../focus/index.js';
import { SERVICE_KINDS, portForKind, serviceDefaultPort, serviceInput, serviceKindHint, serviceKindLabel, serviceValid } from './benchModel.js';
import { BookEditor, BookRows, InstanceOptions, LabelRow, PanelHead, asList, useBookList } from './BookParts.jsx';

export function ServiceBookmarksPanel({ currentInstances, notify }) {
  const ask = useConfirm();
  const { items: services, setItems: setServices, loading, error, setError, load } = useBookList(api.listServices);
  const [editing, setEditing] = useState(null);
  const [form, setForm] = useState(null);
  const [saving, setSaving] = useState(false);
  const [busyId, setBusyId] = useState(null);
  const rows = currentInstances ?? [];
  const tun = rows.filter((r) => r.kind === 'tun');
  const ids = new Set(rows.map((r) => r.id));
  const visible = services.filter((s) => ids.has(s.instance_id));

  const set = (key, value) => setForm((f) => ({ ...f, [key]: value }));
  const openNew = () => {
    setEditing('new');
    setForm({ name: '', kind: 'http', instanceId: tun[0]?.id ?? '', host: '', port: '80', username: '', note: '' });
    setError(null);
  };
  const openEdit = (s) => {
    setEditing(s);
    setForm({ name: s.name ?? '', kind: s.kind, instanceId: s.instance_id ?? '', host: s.host ?? '', port: String(s.port ?? ''), username: s.username ?? '', note: s.note ?? '' });
    setError(null);
  };
  const valid = form ? serviceValid(form) : false;
  const save = async () => {
    if (!valid || saving) return;
    setSaving(true);
    setError(null);
    const input = serviceInput(form);
    try {
      const list = editing === 'new' ? await api.addService(input) : await api.updateService(editing.id, input);
      setServices(asList(list));
      notify(editing === 'new' ? `已添加服务「${input.name}」` : `已更新「${input.name}」`, 'success');
      setEditing(null);
    } catch (err) {
      const text = formatError(err);
      setError(text);
      notify(text, 'error');
    } finally {
      setSaving(false);
    }
  };
  const withBusy = async (id, work) => {
    setBusyId(id);
    try {
      await work();
    } catch (err) {
      notify(formatError(err), 'error');
    } finally {
      setBusyId(null);
    }
  };
  const openService = (s) =>
    withBusy(s.id, async () => {
      setError(null);
      const text = await api.openService(s.id);
      notify(String(text ?? ''), 'info');
    });
  const copy = (s) =>
    withBusy(s.id, async () => {
      const text = await api.serviceCopyText(s.id);
      const ok = await copyText(String(text ?? ''));
      notify(ok ? `已复制 ${s.address}` : '复制失败，请手动选择', ok ? 'success' : 'error');
    });
  const remove = async (s) => {
    if (!(await ask({ title: `删除服务「${s.name}」？`, body: '只删这条书签，不影响实例和网络。', confirmLabel: '删除', danger: true }))) return;
    await withBusy(s.id, async () => {
      const list = await api.removeService(s.id);
      setServices(asList(list));
      notify(`已删除「${s.name}」`, 'info');
      if (editing && editing !== 'new' && editing.id === s.id) setEditing(null);
    });
  };

  return (
    <section className="f3-panel">
      <PanelHead title="服务书签" hint={`${loading ? '正在读取服务…' : `${visible.length} 个地址`} · 进网之后能访问什么`}>
        <button type="button" className="f3-btn" disabled={loading} onClick={load}>
          刷新
        </button>
        <button type="button" className="f3-btn f3-btn-primary" disabled={tun.length === 0} title={tun.length === 0 ? '当前网络没有 TUN 实例' : '添加服务'} onClick={openNew}>
          添加服务
        </button>
      </PanelHead>
      <p className="f3-note">这里只存书签，不改内核配置。实例没运行时仍可保存，但「打开」会失败； 先启动实例，再访问内网地址。</p>
      {error ? <p className="f3-callout is-error">{error}</p> : null}
      {tun.length === 0 ? <p className="f3-callout is-warning">当前网络没有 TUN 实例。先到旧版新建一个 TUN 实例，服务才有可访问的虚拟网。</p> : null}
      {editing && form ? (
        <BookEditor title={editing === 'new' ? '添加服务' : `编辑「${editing.name}」`} saving={saving} canSave={valid} onSave={save} onClose={() => setEditing(null)}>
          <LabelRow label="名称">
            <input className="f3-input" placeholder="例如：NAS 管理页" value={form.name} onChange={(e) => set('name', e.target.value)} />
          </LabelRow>
          <LabelRow label="类型">
            <select className="f3-input f3-select" value={form.kind} onChange={(e) => setForm((f) => ({ ...f, kind: e.target.value, port: portForKind(f.port, f.kind, e.target.value) }))}>
              {SERVICE_KINDS.map(([id, label, , hint]) => (
                <option key={id} value={id}>
                  {label} — {hint}
                </option>
              ))}
            </select>
          </LabelRow>
          <LabelRow label="通过哪个实例">
            <select className="f3-input f3-select" value={form.instanceId} onChange={(e) => set('instanceId', e.target.value)}>
              <InstanceOptions rows={tun} none="没有 TUN 实例" />
            </select>
          </LabelRow>
          <LabelRow label="端口">
            <input className="f3-input f3-mono" inputMode="numeric" placeholder={form.kind === 'custom' ? '' : String(serviceDefaultPort(form.kind))} value={form.port} onChange={(e) => set('port', e.target.value)} />
          </LabelRow>
          <LabelRow label="主机 / 虚拟地址">
            <input className="f3-input f3-mono" placeholder="10.126.126.2" value={form.host} onChange={(e) => set('host', e.target.value)} />
          </LabelRow>
          <LabelRow label="用户名（可选）">
            <input className="f3-input" placeholder="登录时用" value={form.username} onChange={(e) => set('username', e.target.value)} />
          </LabelRow>
          <LabelRow label="备注（可选）" span>
            <input className="f3-input" placeholder="用途、账号提示" value={form.note} onChange={(e) => set('note', e.target.value)} />
          </LabelRow>
        </BookEditor>
      ) : null}
      <BookRows loading={loading} loadingText="正在读取服务…" emptyText="还没有服务。把常用网页、桌面和终端记成书签。" items={visible}>
        {(s) => (
          <li key={s.id} data-id={s.id}>
            <div className="f3-row-main">
              <div className="f3-row-title">
                <strong>{s.name}</strong>
                <span className="f3-pill">{serviceKindLabel(s.kind)}</span>
                {s.instance_running ? <span className="f3-pill is-teal">实例运行中</span> : <span className="f3-pill is-warning">实例未运行</span>}
              </div>
              <span className="f3-mono f3-note">{s.address}</span>
              <span className="f3-note">
                {s.instance_name}
                {s.username ? ` · ${s.username}` : ''}
                {s.note ? ` · ${s.note}` : ''}
              </span>
            </div>
            <span className="f3-row-side f3-note">{s.instance_running ? '地址可达' : '启动实例后可访问'}</span>
            <div className="f3-actions">
              <button type="button" className="f3-btn" disabled={s.kind === 'custom' || busyId === s.id} title={s.kind === 'custom' ? '自定义服务只复制地址' : serviceKindHint(s.kind)} onClick={() => openService(s)}>
                打开
              </button>
              <button type="button" className="f3-btn" disabled={busyId === s.id} onClick={() => copy(s)}>
                复制
              </button>
              <button type="button" className="f3-btn" onClick={() => openEdit(s)}>
                编辑
              </button>
              <button type="button" className="f3-btn f3-btn-danger" disabled={busyId === s.id} onClick={() => remove(s)}>
                删除
              </button>
            </div>
          </li>
        )}
      </BookRows>
    </section>
  );
}
