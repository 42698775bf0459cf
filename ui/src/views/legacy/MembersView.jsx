// A local book of people and devices with roles, and invitation links from it.
import { useEffect, useRef, useState } from 'react';
import { api, formatError, formatTimestamp } from '../../theme/index.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { copyText } from '../../focus/index.js';
import { Modal, ModalHead } from './Modal.jsx';
import { BookBody, BookFormDialog, Field } from './BookParts.jsx';

export const ROLES = [
  { id: 'owner', label: '所有者', desc: '本机主人，默认信任' },
  { id: 'member', label: '成员', desc: '正常参与者' },
  { id: 'guest', label: '访客', desc: '默认拒绝，需要显式放行' },
];
const roleLabel = (id) => ROLES.find((r) => r.id === id)?.label ?? id;

function MemberForm({ editing, rows, onClose, onSaved, onError }) {
  const [f, setF] = useState(() => ({
    name: editing?.name ?? '',
    role: editing?.role ?? 'member',
    instanceId: editing?.instance_id ?? '',
    note: editing?.note ?? '',
  }));
  const [saving, setSaving] = useState(false);
  const nameRef = useRef(null);
  const save = async () => {
    setSaving(true);
    const input = { name: f.name.trim(), role: f.role, instanceId: f.instanceId || null, note: f.note.trim() };
    try {
      const list = await api.upsertMember(input, editing?.id);
      onSaved(list, editing ? `已更新「${input.name}」` : `已添加成员「${input.name}」`);
    } catch (err) {
      onError(formatError(err));
      setSaving(false);
    }
  };
  return (
    <BookFormDialog titleId="mem-title" title={editing ? `编辑「${editing.name}」` : '新建成员'} initialFocusRef={nameRef} saving={saving} canSave={f.name.trim()} onSave={save} onClose={onClose}>
      <Field label="成员名">
        <input ref={nameRef} placeholder="例如：小李的笔记本" value={f.name} onChange={(e) => setF({ ...f, name: e.target.value })} />
      </Field>
      <Field label="角色">
        <select value={f.role} onChange={(e) => setF({ ...f, role: e.target.value })}>
          {ROLES.map((r) => (
            <option key={r.id} value={r.id}>
              {r.label} — {r.desc}
            </option>
          ))}
        </select>
      </Field>
      <Field label="绑定网络（可选）">
        <select value={f.instanceId} onChange={(e) => setF({ ...f, instanceId: e.target.value })}>
          <option value="">不绑定</option>
          {rows.map((r) => (
            <option key={r.id} value={r.id}>
              {r.name}（{r.network_name}）
            </option>
          ))}
        </select>
      </Field>
      <Field label="备注（可选）">
        <input placeholder="设备、用途、找谁" value={f.note} onChange={(e) => setF({ ...f, note: e.target.value })} />
      </Field>
    </BookFormDialog>
  );
}

function InviteDialog({ member, inviters, onClose, onList }) {
  const [instanceId, setInstanceId] = useState(() => member.instance_id || inviters[0]?.id || '');
  const [includeSecret, setIncludeSecret] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [result, setResult] = useState(null);
  const [error, setError] = useState('');
  const generate = async () => {
    setGenerating(true);
    setError('');
    try {
      const res = await api.inviteMember(member.id, instanceId, includeSecret);
      setResult({ link: res.link, includes: Boolean(res.includes_secret) });
      if (Array.isArray(res.members)) onList(res.members);
    } catch (err) {
      setError(formatError(err));
    } finally {
      setGenerating(false);
    }
  };
  return (
    <Modal onClose={onClose} labelledBy="invite-title">
      <ModalHead id="invite-title" title={`邀请「${member.name}」`} onClose={onClose} />
      <div className="modal-body">
        <Field label="用哪个网络邀请">
          <select value={instanceId} onChange={(e) => setInstanceId(e.target.value)}>
            {inviters.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}（{r.network_name}）
              </option>
            ))}
          </select>
        </Field>
        <label className="check-inline">
          <input type="checkbox" checked={includeSecret} onChange={(e) => setIncludeSecret(e.target.checked)} />
          链接里包含网络密钥（对方粘贴即入网，别再转发给别人）
        </label>
        <div className="form-actions">
          <button type="button" className="btn btn-primary" disabled={generating || !instanceId} onClick={generate}>
            {generating ? '生成中…' : '生成邀请链接'}
          </button>
        </div>
        {result ? (
          <>
            <textarea className="link-field mono" rows={3} readOnly value={result.link} aria-label="邀请链接" />
            <div className="form-actions">
              <button type="button" className="btn btn-sm" onClick={() => copyText(result.link)}>
                复制链接
              </button>
              <span className={result.includes ? 'warn-text small' : 'dim small'}>
                {result.includes ? '已包含密钥：对方粘贴后可直接加入。' : '未包含密钥：对方还需要另行拿到网络密钥。'}
              </span>
            </div>
          </>
        ) : null}
        {error ? <div className="banner banner-error">{error}</div> : null}
      </div>
    </Modal>
  );
}

export function MembersView({ shell }) {
  const ask = useConfirm();
  const { rows, ops } = shell;
  const inviters = rows.filter((r) => r.has_secret);
  const [list, setList] = useState([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [form, setForm] = useState(null);
  const [invite, setInvite] = useState(null);

  useEffect(() => {
    let live = true;
    api
      .members()
      .then(
        (l) => live && setList(Array.isArray(l) ? l : []),
        (err) => live && setError(formatError(err)),
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  const remove = async (m) => {
    if (!(await ask({ title: `删除成员「${m.name}」？`, body: '只删本机档案，不影响对方已加入的网络。', confirmLabel: '删除', danger: true }))) return;
    setError('');
    try {
      setList(await api.removeMember(m.id));
      setInfo(`已删除「${m.name}」`);
    } catch (err) {
      setError(formatError(err));
    }
  };

  return (
    <div className="book">
      <div className="book-head">
        <span className="dim">
          记录这台网络里有谁、什么角色；邀请走 <code>qrb://</code> 链接。
        </span>
        <span className="grow" />
        <button type="button" className="btn" onClick={ops.importInvite}>
          导入邀请
        </button>
        <button type="button" className="btn btn-primary" onClick={() => setForm({ mode: 'new' })}>
          新建成员
        </button>
      </div>
      <div className="note">
        <b>访客默认拒绝。</b>角色目前是本机策略标签（EasyTier 2.6.4 没有标签 ACL）：给访客建好后， 去「安全」页用本机防火墙规则限制其可访问的端口。
      </div>
      {error ? <div className="banner banner-error">{error}</div> : null}
      {info ? <div className="banner banner-info">{info}</div> : null}
      <BookBody
        loading={loading}
        loadingText="正在读取成员…"
        empty={list.length === 0}
        emptyTitle="还没有成员"
        emptyText="把常用设备和人记下来，邀请时不用再翻聊天记录找链接。"
        emptyAction={
          <button type="button" className="btn btn-primary" onClick={() => setForm({ mode: 'new' })}>
            新建第一个成员
          </button>
        }
      >
        <div className="svc-grid">
          {list.map((m) => (
            <div key={m.id} className="panel member-card" data-id={m.id}>
              <span className={`avatar role-${m.role}`} aria-hidden="true">
                {Array.from(m.name ?? '')[0] ?? '?'}
              </span>
              <div className="member-main">
                <div className="member-head">
                  <span className="svc-name">{m.name}</span>
                  <span className="tag">{roleLabel(m.role)}</span>
                </div>
                <div className="dim small member-net">
                  {m.instance_name ? `网络：${m.instance_name}` : '未绑定网络'}
                  {m.last_invited_at ? ` · 上次邀请 ${formatTimestamp(m.last_invited_at)}` : ''}
                </div>
                {m.note ? <div className="small">{m.note}</div> : null}
                <div className="svc-actions">
                  <button
                    type="button"
                    className="btn btn-sm btn-primary"
                    disabled={inviters.length === 0}
                    title={inviters.length === 0 ? '先建一个带密钥的实例' : '生成邀请链接'}
                    onClick={() => setInvite(m)}
                  >
                    邀请
                  </button>
                  <button type="button" className="btn btn-sm" onClick={() => setForm({ mode: 'edit', member: m })}>
                    编辑
                  </button>
                  <button type="button" className="btn btn-sm btn-danger" onClick={() => remove(m)}>
                    删除
                  </button>
                </div>
              </div>
            </div>
          ))}
        </div>
      </BookBody>
      {form ? (
        <MemberForm
          editing={form.mode === 'edit' ? form.member : null}
          rows={rows}
          onClose={() => setForm(null)}
          onError={setError}
          onSaved={(l, text) => {
            setList(Array.isArray(l) ? l : []);
            setInfo(text);
            setError('');
            setForm(null);
          }}
        />
      ) : null}
      {invite ? <InviteDialog member={invite} inviters={inviters} onClose={() => setInvite(null)} onList={setList} /> : null}
    </div>
  );
}
