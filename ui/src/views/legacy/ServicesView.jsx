// Bookmarks of what can be reached through the virtual network, opened or copied
// through the backend, with a reachability probe.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api, formatError } from '../../theme/index.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { copyText } from '../../focus/index.js';
import { BookBody, BookFormDialog, Field } from './BookParts.jsx';
import { SERVICE_KINDS, kindOf, portAfterKind, serviceInput, serviceMaySave, serviceTargets } from './bookModel.js';
import { useProbe } from './useProbe.js';

function probeText(r) {
  if (!r) return null;
  return r.ok ? `${r.latency} ms` : '不可达';
}

function ServiceForm({ editing, tunRows, onClose, onSaved }) {
  const [f, setF] = useState(() =>
    editing
      ? { name: editing.name, kind: kindOf(editing.kind).id, instanceId: editing.instance_id ?? '', host: editing.host ?? '', port: String(editing.port ?? ''), username: editing.username ?? '', note: editing.note ?? '' }
      : { name: '', kind: 'http', instanceId: tunRows[0]?.id ?? '', host: '', port: '80', username: '', note: '' },
  );
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const nameRef = useRef(null);
  const set = (patch) => setF((old) => ({ ...old, ...patch }));
  const kind = kindOf(f.kind);
  const save = async () => {
    setSaving(true);
    setError('');
    const input = serviceInput(f);
    try {
      const list = editing ? await api.updateService(editing.id, input) : await api.addService(input);
      onSaved(list, editing ? `已更新「${input.name}」` : `已添加「${input.name}」`);
    } catch (err) {
      setError(formatError(err));
      setSaving(false);
    }
  };
  return (
    <BookFormDialog titleId="svc-title" title={editing ? `编辑「${editing.name}」` : '新建服务'} initialFocusRef={nameRef} saving={saving} canSave={serviceMaySave(f)} onSave={save} onClose={onClose}>
      <Field label="名称">
        <input ref={nameRef} placeholder="例如：NAS 管理页" value={f.name} onChange={(e) => set({ name: e.target.value })} />
      </Field>
      <Field label="类型">
        <select value={f.kind} onChange={(e) => set({ kind: e.target.value, port: portAfterKind(f.port, f.kind, e.target.value) })}>
          {SERVICE_KINDS.map((k) => (
            <option key={k.id} value={k.id}>
              {k.label}
            </option>
          ))}
        </select>
      </Field>
      <Field label="通过哪个实例进网">
        <select value={f.instanceId} onChange={(e) => set({ instanceId: e.target.value })}>
          {tunRows.map((r) => (
            <option key={r.id} value={r.id}>
              {r.name}（{r.network_name}）
            </option>
          ))}
        </select>
      </Field>
      <div className="form-grid">
        <Field label="虚拟 IP / 主机名">
          <input className="mono" placeholder="10.126.126.5" value={f.host} onChange={(e) => set({ host: e.target.value })} />
        </Field>
        <Field label="端口">
          <input className="mono" placeholder={String(kind.port)} value={f.port} onChange={(e) => set({ port: e.target.value })} />
        </Field>
      </div>
      {f.kind === 'ssh' || f.kind === 'rdp' ? (
        <Field label="登录名（可选）">
          <input placeholder={f.kind === 'ssh' ? 'root' : 'Administrator'} value={f.username} onChange={(e) => set({ username: e.target.value })} />
        </Field>
      ) : null}
      <Field label="备注（可选）">
        <input placeholder="这是干什么用的、账号找谁要" value={f.note} onChange={(e) => set({ note: e.target.value })} />
      </Field>
      <p className="dim small">{kind.hint}。</p>
      {error ? <div className="banner banner-error">{error}</div> : null}
    </BookFormDialog>
  );
}

export function ServicesView({ shell }) {
  const ask = useConfirm();
  const tunRows = shell.rows.filter((r) => r.kind === 'tun');
  const [list, setList] = useState([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [opId, setOpId] = useState(null);
  const [form, setForm] = useState(null);
  const probes = useProbe(serviceTargets(list), { clearWhenEmpty: true });

  const load = useCallback(() => {
    setLoading(true);
    api
      .listServices()
      .then(
        (l) => setList(Array.isArray(l) ? l : []),
        (err) => {
          setList([]);
          setError(formatError(err));
        },
      )
      .finally(() => setLoading(false));
  }, []);
  useEffect(load, [load]);

  const op = async (s, work) => {
    setOpId(s.id);
    setError('');
    try {
      await work();
    } catch (err) {
      setError(formatError(err));
    } finally {
      setOpId(null);
    }
  };
  const open = (s) => op(s, async () => setInfo(String(await api.openService(s.id))));
  const copy = (s) =>
    op(s, async () => {
      if (await copyText(String(await api.serviceCopyText(s.id)))) setInfo(`已复制 ${s.name} 的地址`);
      else {
        setInfo('');
        setError('复制失败，请手动选择');
      }
    });
  const remove = async (s) => {
    if (!(await ask({ title: `删除服务「${s.name}」？`, body: '只删这条书签，不影响实例和网络。', confirmLabel: '删除', danger: true }))) return;
    op(s, async () => {
      setList(await api.removeService(s.id));
      setInfo(`已删除「${s.name}」`);
    });
  };

  return (
    <div className="book">
      <div className="book-head">
        <span className="dim">进虚拟网之后能访问的网页、桌面和终端。这里只存书签，不改内核配置。</span>
        <span className="grow" />
        <button type="button" className="btn" disabled={loading} onClick={load}>
          刷新
        </button>
        <button type="button" className="btn btn-primary" disabled={tunRows.length === 0} onClick={() => setForm({ mode: 'new' })}>
          新建服务
        </button>
      </div>
      {tunRows.length === 0 ? <div className="note">还没有 TUN 实例。服务要挂在一个进入虚拟网的实例上，先去「新建实例」建一个。</div> : null}
      {error ? <div className="banner banner-error">{error}</div> : null}
      {info ? <div className="banner banner-info">{info}</div> : null}
      <BookBody
        loading={loading}
        loadingText="正在读取服务…"
        empty={list.length === 0}
        emptyTitle="还没有服务"
        emptyText={
          <>
            把常用入口存成书签：NAS 管理页、办公室远程桌面、开发机 SSH。
            <br />
            下次进网点一下就能打开，不用再记 IP。
          </>
        }
        emptyAction={
          <button type="button" className="btn btn-primary" disabled={tunRows.length === 0} onClick={() => setForm({ mode: 'new' })}>
            新建第一个服务
          </button>
        }
      >
        <div className="svc-grid">
          {list.map((s) => {
            const kind = kindOf(s.kind);
            const orphan = !s.instance_name;
            const busy = opId === s.id;
            const probe = probeText(probes[s.id]);
            return (
              <div key={s.id} className={`svc-card panel${orphan ? ' is-orphan' : ''}`} data-id={s.id}>
                <div className="svc-head">
                  <span className="tag">{kind.label}</span>
                  <span className="svc-name">{s.name}</span>
                </div>
                <div className="mono small svc-addr" title={s.address}>
                  {s.address}
                </div>
                <div className="small svc-via">
                  {orphan ? (
                    <span className="warn-text">实例已删除（仍可复制地址）</span>
                  ) : (
                    <>
                      <span className={`net-dot${s.instance_running ? ' is-lit' : ''}`} aria-hidden="true" />
                      <span>
                        经 {s.instance_name}
                        {s.instance_running ? '' : ' · 实例未运行'}
                      </span>
                      {probe ? <span className={probes[s.id].ok ? 'tone-ok' : 'err-text'}>{probe}</span> : null}
                    </>
                  )}
                </div>
                {s.note ? <div className="dim small">{s.note}</div> : null}
                <div className="svc-actions">
                  {kind.id === 'custom' ? null : (
                    <button
                      type="button"
                      className="btn btn-sm btn-primary"
                      disabled={busy || orphan || !s.instance_running}
                      title={orphan ? '目标实例已删除' : s.instance_running ? kind.hint : '目标实例未运行，先启动实例再打开'}
                      onClick={() => open(s)}
                    >
                      打开
                    </button>
                  )}
                  <button type="button" className="btn btn-sm" disabled={busy} onClick={() => copy(s)}>
                    复制
                  </button>
                  <button type="button" className="btn btn-sm" onClick={() => setForm({ mode: 'edit', service: s })}>
                    编辑
                  </button>
                  <button type="button" className="btn btn-sm btn-danger" disabled={busy} onClick={() => remove(s)}>
                    删除
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      </BookBody>
      {form ? (
        <ServiceForm
          editing={form.mode === 'edit' ? form.service : null}
          tunRows={tunRows}
          onClose={() => setForm(null)}
          onSaved={(l, text) => {
            setList(Array.isArray(l) ? l : []);
            setInfo(text);
            setForm(null);
          }}
        />
      ) : null}
    </div>
  );
}
