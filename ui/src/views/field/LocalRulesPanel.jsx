// The security tab: allow and block rules kept on this computer and written into
// its firewall only when the user applies them.
import { useEffect, useState } from 'react';
import { api } from '../../theme/api.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { formatError } from '../../theme/errors.js';
import {
  ACTION_LABELS,
  DIRECTION_LABELS,
  PROTOCOL_LABELS,
  applyQuestion,
  defaultRuleForm,
  ruleForm,
  ruleBlocker,
  ruleInput,
  ruleValid,
  toggledRuleInput,
} from './benchModel.js';
import { BookEditor, BookRows, EditorHead, LabelRow, PanelHead, asList } from './BookParts.jsx';

function Choice({ label, value, labels, onChange }) {
  return (
    <LabelRow label={label}>
      <select className="f3-input f3-select" value={value} onChange={(e) => onChange(e.target.value)}>
        {Object.entries(labels).map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </LabelRow>
  );
}

export function LocalRulesPanel({ notify }) {
  const ask = useConfirm();
  const [rules, setRules] = useState([]);
  const [info, setInfo] = useState(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);
  const [editing, setEditing] = useState(null);
  const [form, setForm] = useState(defaultRuleForm);
  const [saving, setSaving] = useState(false);
  const [busyId, setBusyId] = useState(null);
  const [preview, setPreview] = useState(null);
  const [applying, setApplying] = useState(false);

  useEffect(() => {
    let live = true;
    Promise.all([api.aclRules(), api.systemInfo()]).then(
      ([list, facts]) => {
        if (!live) return;
        setRules(asList(list));
        setInfo(facts);
        setError(null);
        setLoading(false);
      },
      (err) => {
        if (!live) return;
        setError(formatError(err));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const fail = (err) => {
    const text = formatError(err);
    setError(text);
    notify(text, 'error');
  };
  const set = (key, value) => setForm((f) => ({ ...f, [key]: value }));
  const valid = ruleValid(form);

  const save = async () => {
    if (!valid || saving) return;
    setSaving(true);
    setError(null);
    const input = ruleInput(form);
    try {
      const list = editing === 'new' ? await api.upsertAclRule(input) : await api.upsertAclRule(input, editing.id);
      setRules(asList(list));
      notify(editing === 'new' ? `已添加规则「${input.name}」，应用后生效` : `已更新「${input.name}」，记得重新应用`, 'success');
      setEditing(null);
    } catch (err) {
      fail(err);
    } finally {
      setSaving(false);
    }
  };
  const toggle = async (rule) => {
    setBusyId(rule.id);
    try {
      const list = await api.upsertAclRule(toggledRuleInput(rule), rule.id);
      setRules(asList(list));
    } catch (err) {
      notify(formatError(err), 'error');
    } finally {
      setBusyId(null);
    }
  };
  const remove = async (rule) => {
    if (!(await ask({ title: `删除规则「${rule.name}」？`, body: '已写入防火墙的旧规则会在下次应用时清掉。', confirmLabel: '删除', danger: true }))) return;
    setBusyId(rule.id);
    try {
      const list = await api.removeAclRule(rule.id);
      setRules(asList(list));
      notify(`已删除「${rule.name}」`, 'info');
      if (editing && editing !== 'new' && editing.id === rule.id) setEditing(null);
    } catch (err) {
      notify(formatError(err), 'error');
    } finally {
      setBusyId(null);
    }
  };
  const showPreview = async () => {
    setError(null);
    try {
      setPreview(String((await api.previewAcl()) ?? ''));
      notify('已生成防火墙脚本预览', 'info');
    } catch (err) {
      fail(err);
    }
  };
  // Applying with no enabled rule is allowed: it is the only way to clear rules written earlier.
  const apply = async () => {
    if (applying) return;
    const enabled = rules.filter((r) => r.enabled).length;
    if (!(await ask({ title: '应用防火墙规则？', body: applyQuestion(enabled), confirmLabel: '应用规则' }))) return;
    setApplying(true);
    setError(null);
    try {
      const res = await api.applyAcl();
      setPreview(String(res?.script ?? ''));
      notify(`已应用 ${res?.applied ?? 0} 条规则到本机防火墙`, 'success');
    } catch (err) {
      fail(err);
    } finally {
      setApplying(false);
    }
  };
  const restart = async () => {
    if (!(await ask({ title: '以管理员身份重启 Quorbel？', body: '正在运行的实例会被妥善停止。', confirmLabel: '以管理员重启' }))) return;
    try {
      await api.restartElevated();
    } catch (err) {
      notify(formatError(err), 'error');
    }
  };

  const enabledCount = rules.filter((r) => r.enabled).length;
  return (
    <section className="f3-panel">
      <PanelHead title="本机安全规则" hint={`${loading ? '正在读取规则…' : `${enabledCount}/${rules.length} 条启用`} · nftables 防火墙代偿`}>
        <button type="button" className="f3-btn" onClick={showPreview}>
          预览命令
        </button>
        <button type="button" className="f3-btn" disabled={applying} onClick={apply}>
          {applying ? '应用中…' : '应用规则'}
        </button>
        <button
          type="button"
          className="f3-btn f3-btn-primary"
          onClick={() => {
            setEditing('new');
            setForm(defaultRuleForm());
            setError(null);
          }}
        >
          新建规则
        </button>
      </PanelHead>
      <p className="f3-note">
        <strong>本机代偿，不是网络级 ACL。</strong>EasyTier 2.6.4 没有标签 ACL；这里只把规则写进当前电脑的 nftables 防火墙， 同网络其他成员不受影响。远端地址只允许私有 / 虚拟网段，避免误伤公网。
      </p>
      {info && !info.elevated ? (
        <div className="f3-callout is-warning f3-callout-row">
          <span>应用规则需要管理员权限。当前未提权。</span>
          <button type="button" className="f3-btn" onClick={restart}>
            以管理员重启
          </button>
        </div>
      ) : null}
      {error ? <p className="f3-callout is-error">{error}</p> : null}
      {editing ? (
        <BookEditor title={editing === 'new' ? '新建防火墙规则' : `编辑「${editing.name}」`} saving={saving} canSave={valid} reason={ruleBlocker(form)} onSave={save} onClose={() => setEditing(null)}>
          <LabelRow label="规则名">
            <input className="f3-input" placeholder="例如：只允许家里访问 NAS" value={form.name} onChange={(e) => set('name', e.target.value)} />
          </LabelRow>
          <Choice label="动作" value={form.action} labels={ACTION_LABELS} onChange={(v) => set('action', v)} />
          <Choice label="方向" value={form.direction} labels={DIRECTION_LABELS} onChange={(v) => set('direction', v)} />
          <Choice label="协议" value={form.protocol} labels={PROTOCOL_LABELS} onChange={(v) => set('protocol', v)} />
          <LabelRow label="本机端口（可选）">
            <input className="f3-input f3-mono" inputMode="numeric" placeholder="留空表示全部" disabled={form.protocol === 'any'} value={form.port} onChange={(e) => set('port', e.target.value)} />
          </LabelRow>
          <LabelRow label="远端网段">
            <input className="f3-input f3-mono" placeholder="10.126.126.0/24" value={form.remoteCidr} onChange={(e) => set('remoteCidr', e.target.value)} />
          </LabelRow>
          <LabelRow label="备注（可选）" span>
            <input className="f3-input" placeholder="这条规则解决什么问题" value={form.note} onChange={(e) => set('note', e.target.value)} />
          </LabelRow>
          <div className="f3-field-row is-span">
            <span className="f3-label">状态</span>
            <label className="f3-check">
              <input type="checkbox" checked={form.enabled} onChange={(e) => set('enabled', e.target.checked)} />
              <span>启用这条规则（保存后仍需点「应用规则」写入防火墙）</span>
            </label>
          </div>
        </BookEditor>
      ) : null}
      {preview !== null ? (
        <div className="f3-preview">
          <EditorHead title="脚本预览" onClose={() => setPreview(null)} />
          <pre className="f3-pre">{preview}</pre>
        </div>
      ) : null}
      <BookRows loading={loading} loadingText="正在读取规则…" emptyText="还没有规则。先建一条允许或阻止规则。" items={rules}>
        {(r) => (
          <li key={r.id} data-id={r.id}>
            <div className="f3-row-main">
              <div className="f3-row-title">
                <strong>{r.name}</strong>
                <span className={`f3-pill ${r.action === 'allow' ? 'is-teal' : 'is-danger'}`}>{ACTION_LABELS[r.action] ?? r.action}</span>
                <span className="f3-pill">
                  {DIRECTION_LABELS[r.direction] ?? r.direction} · {PROTOCOL_LABELS[r.protocol] ?? r.protocol}
                  {r.local_port !== undefined && r.local_port !== null ? ` :${r.local_port}` : ''}
                </span>
                {r.enabled ? <span className="f3-pill is-accent">已启用</span> : <span className="f3-pill">已停用</span>}
              </div>
              <span className="f3-note">
                <span className="f3-mono">{r.remote_cidr}</span> · {r.port_label}
                {r.note ? ` · ${r.note}` : ''}
              </span>
            </div>
            <span className="f3-row-side f3-note">只影响这台电脑</span>
            <div className="f3-actions">
              <button type="button" className={`f3-btn${r.enabled ? ' f3-btn-primary' : ''}`} disabled={busyId === r.id} onClick={() => toggle(r)}>
                {busyId === r.id ? '…' : r.enabled ? '停用' : '启用'}
              </button>
              <button
                type="button"
                className="f3-btn"
                onClick={() => {
                  setEditing(r);
                  setForm(ruleForm(r));
                  setError(null);
                }}
              >
                编辑
              </button>
              <button type="button" className="f3-btn f3-btn-danger" disabled={busyId === r.id} onClick={() => remove(r)}>
                删除
              </button>
            </div>
          </li>
        )}
      </BookRows>
    </section>
  );
}
