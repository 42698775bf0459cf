// The members tab: a local book of who uses the network, and invitation links.
import { useState } from 'react';
import { api } from '../../theme/api.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { formatError } from '../../theme/errors.js';
import { copyText } from '../../focus/index.js';
import { ROLES, defaultInstanceId, invitedText, memberInput, roleRow } from './benchModel.js';
import { BookEditor, BookRows, EditorHead, InstanceOptions, LabelRow, PanelHead, asList, useBookList } from './BookParts.jsx';

export function MemberBookPanel({ allInstances, currentInstances, notify }) {
  const ask = useConfirm();
  const { items: members, setItems: setMembers, loading, error, setError, load } = useBookList(api.members);
  const [editing, setEditing] = useState(null); // null, 'new' or a member
  const [form, setForm] = useState({ name: '', role: 'member', instanceId: '', note: '' });
  const [saving, setSaving] = useState(false);
  const [invite, setInvite] = useState(null);
  const currentIds = new Set((currentInstances ?? []).map((r) => r.id));
  const all = allInstances ?? [];

  const fail = (err) => {
    const text = formatError(err);
    setError(text);
    notify(text, 'error');
  };
  const openNew = () => {
    setEditing('new');
    setForm({ name: '', role: 'member', instanceId: defaultInstanceId(currentInstances, all), note: '' });
    setError(null);
    setInvite(null);
  };
  const openEdit = (m) => {
    setEditing(m);
    setForm({ name: m.name ?? '', role: m.role, instanceId: m.instance_id ?? '', note: m.note ?? '' });
    setError(null);
    setInvite(null);
  };
  const save = async () => {
    if (form.name.trim() === '' || saving) return;
    setSaving(true);
    setError(null);
    const input = memberInput(form);
    try {
      const list = editing === 'new' ? await api.upsertMember(input) : await api.upsertMember(input, editing.id);
      setMembers(asList(list));
      notify(editing === 'new' ? `已添加成员「${input.name}」` : `已更新「${input.name}」`, 'success');
      setEditing(null);
    } catch (err) {
      fail(err);
    } finally {
      setSaving(false);
    }
  };
  const remove = async (m) => {
    if (!(await ask({ title: `删除成员「${m.name}」？`, body: '只删本机档案，不影响对方已加入的网络。', confirmLabel: '删除', danger: true }))) return;
    try {
      const list = await api.removeMember(m.id);
      setMembers(asList(list));
      notify(`已删除「${m.name}」`, 'info');
      if (editing && editing !== 'new' && editing.id === m.id) setEditing(null);
      if (invite && invite.member.id === m.id) setInvite(null);
    } catch (err) {
      notify(formatError(err), 'error');
    }
  };
  const openInvite = (m) => {
    setEditing(null);
    setError(null);
    setInvite({ member: m, instanceId: m.instance_id || defaultInstanceId(currentInstances, all), includeSecret: false, busy: false, link: null, includesSecret: false });
  };
  const generate = async () => {
    if (!invite || invite.busy || !invite.instanceId) return;
    setInvite((i) => ({ ...i, busy: true, link: null }));
    setError(null);
    try {
      const res = await api.inviteMember(invite.member.id, invite.instanceId, invite.includeSecret);
      setInvite((i) => ({ ...i, busy: false, link: res.link, includesSecret: Boolean(res.includes_secret) }));
      if (Array.isArray(res.members)) setMembers(res.members);
    } catch (err) {
      setInvite((i) => ({ ...i, busy: false }));
      fail(err);
    }
  };
  const copyLink = async () => {
    const ok = await copyText(invite.link);
    notify(ok ? '邀请链接已复制' : '复制失败，请手动选择', ok ? 'success' : 'error');
  };

  return (
    <section className="f3-panel">
      <PanelHead title="成员簿" hint={`${loading ? '正在读取成员…' : `${members.length} 位成员`} · 记录谁在用这张网络`}>
        <button type="button" className="f3-btn" disabled={loading} onClick={load}>
          刷新
        </button>
        <button type="button" className="f3-btn f3-btn-primary" onClick={openNew}>
          新建成员
        </button>
      </PanelHead>
      <p className="f3-note">
        <strong>角色是策略标签。</strong>EasyTier 2.6.4 没有标签 ACL；访客的访问范围要到「安全」标签里用本机防火墙规则限制。 成员簿只保存在这台电脑，不触云。
      </p>
      {error ? <p className="f3-callout is-error">{error}</p> : null}
      {editing ? (
        <BookEditor title={editing === 'new' ? '新建成员' : `编辑「${editing.name}」`} saving={saving} canSave={form.name.trim() !== ''} onSave={save} onClose={() => setEditing(null)}>
          <LabelRow label="成员名">
            <input className="f3-input" placeholder="例如：小李的笔记本" value={form.name} onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))} />
          </LabelRow>
          <LabelRow label="角色">
            <select className="f3-input f3-select" value={form.role} onChange={(e) => setForm((f) => ({ ...f, role: e.target.value }))}>
              {ROLES.map(([id, label, hint]) => (
                <option key={id} value={id}>
                  {label} — {hint}
                </option>
              ))}
            </select>
          </LabelRow>
          <LabelRow label="绑定网络（可选）">
            <select className="f3-input f3-select" value={form.instanceId} onChange={(e) => setForm((f) => ({ ...f, instanceId: e.target.value }))}>
              <option value="">不绑定</option>
              <InstanceOptions rows={all} />
            </select>
          </LabelRow>
          <LabelRow label="备注（可选）">
            <input className="f3-input" placeholder="设备、用途、找谁" value={form.note} onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))} />
          </LabelRow>
        </BookEditor>
      ) : null}
      {invite ? (
        <div className="f3-editor" data-testid="member-invite">
          <EditorHead title={`邀请「${invite.member.name}」`} onClose={() => setInvite(null)} />
          <div className="f3-form">
            <LabelRow label="用哪个实例邀请">
              <select className="f3-input f3-select" value={invite.instanceId} onChange={(e) => setInvite((i) => ({ ...i, instanceId: e.target.value, link: null }))}>
                <InstanceOptions rows={all} none="没有可用实例" />
              </select>
            </LabelRow>
            <div className="f3-field-row">
              <span className="f3-label">安全默认</span>
              <label className="f3-check">
                <input type="checkbox" checked={invite.includeSecret} onChange={(e) => setInvite((i) => ({ ...i, includeSecret: e.target.checked, link: null }))} />
                <span>链接里包含网络密钥（拿到的人可直接入网）</span>
              </label>
            </div>
          </div>
          {invite.link ? (
            <>
              <textarea className="f3-input f3-mono f3-textarea" rows={3} readOnly aria-label="邀请链接" value={invite.link} />
              <p className={invite.includesSecret ? 'f3-callout is-warning' : 'f3-note'}>
                {invite.includesSecret ? '已包含密钥：对方粘贴后可直接加入。只发给信任的人。' : '未包含密钥：对方还需要另外拿到网络密钥。'}
              </p>
            </>
          ) : null}
          <div className="f3-actions">
            <button type="button" className="f3-btn f3-btn-primary" disabled={invite.busy || !invite.instanceId} onClick={generate}>
              {invite.busy ? '生成中…' : '生成邀请链接'}
            </button>
            {invite.link ? (
              <button type="button" className="f3-btn" onClick={copyLink}>
                复制链接
              </button>
            ) : null}
          </div>
        </div>
      ) : null}
      <BookRows loading={loading} loadingText="正在读取成员…" emptyText="还没有成员。把常用设备和人记下来，邀请时不用再翻聊天记录。" items={members}>
        {(m) => {
          const here = Boolean(m.instance_id) && currentIds.has(m.instance_id);
          const [, roleLabel, , tone] = roleRow(m.role);
          return (
            <li key={m.id} data-id={m.id}>
              <div className="f3-row-main">
                <div className="f3-row-title">
                  <strong>{m.name}</strong>
                  <span className={`f3-pill is-${tone}`}>{roleLabel}</span>
                  {here ? <span className="f3-pill is-accent">当前网络</span> : null}
                </div>
                <span className="f3-note">
                  {m.instance_name || '未绑定网络'} · 上次邀请 {invitedText(m.last_invited_at)}
                </span>
                {m.note ? <span className="f3-note">{m.note}</span> : null}
              </div>
              <span className="f3-row-side f3-note">{here ? '可用于当前网络邀请' : '未绑定到当前网络'}</span>
              <div className="f3-actions">
                <button type="button" className="f3-btn" disabled={all.length === 0} onClick={() => openInvite(m)}>
                  邀请
                </button>
                <button type="button" className="f3-btn" onClick={() => openEdit(m)}>
                  编辑
                </button>
                <button type="button" className="f3-btn f3-btn-danger" onClick={() => remove(m)}>
                  删除
                </button>
              </div>
            </li>
          );
        }}
      </BookRows>
    </section>
  );
}
