// Creates a network (this machine as its first node) or joins one from an
// invitation link; either way one new local instance, started at once by default.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { errorCode, formatError } from '../../theme/errors.js';
import { formProblems, inAdvanced, refusedFormField, sameNameText, takenName } from '../../theme/fieldErrors.js';
import { useFieldProblems } from '../../theme/useFieldProblems.js';
import { AddressFields, AdvancedSection, BlockedReason, Field, KernelOptions, KindField, ServerPick, useBooks } from './FormBits.jsx';
import { BrandMark } from './Icons.jsx';
import { ErrorAlert, Modal, ModalHead } from './Modal.jsx';
import {
  buildCreateInput,
  decodeLink,
  defaultForm,
  effectiveNetworkName,
  linkListeners,
  nameClash,
  setupBlocker,
  setupValid,
  SETUP_FIELDS,
} from './instanceForm.js';

const KINDS = [
  ['tun', 'TUN 组网（需要管理员）'],
  ['proxy', '无 TUN 代理（免提权）'],
  ['relay', '仅中转（免提权）'],
];

/** What a decoded link sets without a field of its own: listener ports and proxied subnets. */
function LinkBrings({ payload }) {
  const l = linkListeners(payload);
  const subnets = Array.isArray(payload.proxy_networks) ? payload.proxy_networks : [];
  return (
    <div className="f3-link-brings" data-testid="link-brings">
      <strong>链接还会写入这些设置：</strong>
      <span>
        监听端口{' '}
        {l ? (
          <span className="f3-mono">
            TCP {String(l.tcp ?? '—')} · UDP {String(l.udp ?? '—')} · WireGuard {String(l.wg ?? '—')} · WebSocket {l.ws ? '开' : '关'}
          </span>
        ) : (
          '默认（TCP 11010 · UDP 11010 · WireGuard 关 · WebSocket 关）'
        )}
      </span>
      <span>
        代理网段 {subnets.length > 0 ? <span className="f3-mono">{subnets.join('、')}</span> : '无'}
      </span>
    </div>
  );
}

export function NetworkSetupDialog({ open, initialMode, networks, onClose, onComplete }) {
  const [mode, setMode] = useState(initialMode ?? 'create');
  const [form, setForm] = useState(defaultForm);
  const [linkText, setLinkText] = useState('');
  const [payload, setPayload] = useState(null);
  const [touched, setTouched] = useState(false);
  const [startAfter, setStartAfter] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const closeRef = useRef(null);
  const formRef = useRef(null);
  const fp = useFieldProblems(formRef);
  const { servers, kernels, instances } = useBooks(open);

  useEffect(() => {
    if (!open) return;
    setMode(initialMode ?? 'create');
    setForm(defaultForm());
    setPayload(null);
    setLinkText('');
    setTouched(false);
    setStartAfter(true);
    setBusy(false);
    setError(null);
    setAdvancedOpen(false);
    fp.reset();
  }, [open, initialMode]);

  // A refused field stays marked until it is edited.
  const set = (key, value) => {
    fp.clear(key);
    setForm((f) => ({ ...f, [key]: value }));
  };
  const setName = (value) => {
    fp.clear('name', ...(touched ? [] : ['networkName']));
    setForm((f) => ({ ...f, name: value, ...(touched ? {} : { networkName: value }) }));
  };
  const setAdvanced = (next) => {
    fp.clear(...Object.keys(next).filter((k) => next[k] !== form.advanced[k]).map((k) => `advanced.${k}`));
    set('advanced', next);
  };
  const problemOf = (key) => fp.problems[key] ?? null;
  // Marks the fields, unfolding the advanced section when one of them is in it.
  const mark = (list) => {
    if (list.some(([key]) => inAdvanced(key))) setAdvancedOpen(true);
    fp.show(list);
  };

  const switchMode = (next) => {
    if (next === mode || busy) return;
    setMode(next);
    setForm(defaultForm());
    setPayload(null);
    setLinkText('');
    setTouched(false);
    setError(null);
    fp.reset();
  };

  const decode = () => {
    setError(null);
    try {
      const res = decodeLink(linkText);
      setPayload(res.payload);
      setForm(res.form);
      setTouched(true);
    } catch (e) {
      setPayload(null);
      setError(e.message);
    }
  };

  const valid = setupValid(form, busy);
  const blocked = busy ? null : setupBlocker(form);
  const submit = async () => {
    if (!valid) return;
    const problems = formProblems(form, SETUP_FIELDS);
    if (problems.length > 0) {
      setError(null);
      mark(problems);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      let view;
      try {
        view = await api.create(buildCreateInput(form, payload));
      } catch (err) {
        setError(formatError(err));
        const refused = refusedFormField(err);
        if (refused && (SETUP_FIELDS.includes(refused.key) || inAdvanced(refused.key))) mark([[refused.key, refused.text]]);
        else fp.reset();
        return;
      }
      let startError = null;
      let startCode = null;
      if (startAfter) {
        try {
          await api.start(view.id);
        } catch (err) {
          startError = formatError(err);
          startCode = errorCode(err);
        }
      }
      onComplete(view, startError, startCode);
      onClose();
    } finally {
      setBusy(false);
    }
  };

  const join = mode === 'join';
  const primaryLabel = busy ? '处理中…' : startAfter ? (join ? '加入并启动' : '创建并启动') : join ? '加入网络' : '创建网络';
  const clash = nameClash(mode, form, networks);
  const taken = takenName(form.name, instances, null);

  return (
    <Modal open={open} onClose={onClose} closable={!busy} className="f3-modal f3-setup" labelledBy="f3-setup-title" initialFocusRef={closeRef}>
      <ModalHead
        eyebrow={<><BrandMark size={16} />网络</>}
        titleId="f3-setup-title"
        title="连接一张网络"
        sub="创建新网络当第一台节点，或粘贴邀请链接加入朋友已有的网络。"
        closeRef={closeRef}
        closeDisabled={busy}
        onClose={onClose}
      />
      <form
        ref={formRef}
        className="f3-modal-body f3-setup-body"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <div className="f3-tabs" role="tablist" aria-label="新建或加入网络">
          {[
            ['create', '创建新网络'],
            ['join', '加入已有网络'],
          ].map(([m, label]) => (
            <button key={m} type="button" role="tab" aria-selected={mode === m} className={`f3-tab${mode === m ? ' is-active' : ''}`} disabled={busy} onClick={() => switchMode(m)}>
              {label}
            </button>
          ))}
        </div>

        {join ? (
          <div className="f3-join">
            <div className="f3-link-row">
              <input
                className="f3-input f3-mono"
                aria-label="邀请链接"
                placeholder="qrb://… 或 qrbeasytier://…"
                value={linkText}
                disabled={busy}
                onChange={(e) => setLinkText(e.target.value)}
              />
              <button type="button" className="f3-btn" disabled={busy || linkText.trim() === ''} onClick={decode}>
                解析链接
              </button>
            </div>
            {payload ? (
              <>
                <p className="f3-note">
                  已解析「{payload.network_name || payload.name}」。
                  {payload.secret ? ' 链接包含密钥，已填入下方密码框。' : ' 链接不含密钥，请在下方补上对方给你的密钥。'}
                </p>
                <LinkBrings payload={payload} />
              </>
            ) : (
              <p className="f3-note">链接由对方在「分享 / 邀请」里生成。粘贴并解析后，名称、服务器和监听会自动填入。</p>
            )}
          </div>
        ) : null}

        <fieldset className="f3-form" disabled={busy}>
          <Field label="实例名 *" problem={problemOf('name')} help={taken ? sameNameText(taken) : null}>
            {(id, problemId) => (
              <input
                id={id}
                className="f3-input"
                placeholder="home-lan"
                {...fp.attrs('name')}
                aria-describedby={problemId}
                value={form.name}
                onChange={(e) => setName(e.target.value)}
              />
            )}
          </Field>
          <Field label="网络名" problem={problemOf('networkName')}>
            {(id, problemId) => (
              <input
                id={id}
                {...fp.attrs('networkName')}
                aria-describedby={problemId}
                className="f3-input"
                placeholder="默认与实例名相同"
                value={form.networkName}
                onChange={(e) => {
                  setTouched(true);
                  set('networkName', e.target.value);
                }}
              />
            )}
          </Field>
          <Field label="网络密钥 *" problem={problemOf('secret')}>
            {(id, problemId) => (
              <input
                id={id}
                className="f3-input"
                type="password"
                autoComplete="new-password"
                placeholder="与其它节点约定同一个字符串"
                {...fp.attrs('secret')}
                aria-describedby={problemId}
                value={form.secret}
                onChange={(e) => set('secret', e.target.value)}
              />
            )}
          </Field>
          <KindField kinds={KINDS} value={form.kind} onChange={(v) => set('kind', v)} />
          <Field label="内核版本" help="只列本机已安装的内核" problem={problemOf('kernelVersion')}>
            {(id, problemId) => (
              <select id={id} className="f3-input f3-select" {...fp.attrs('kernelVersion')} aria-describedby={problemId} value={form.kernelVersion} onChange={(e) => set('kernelVersion', e.target.value)}>
                <KernelOptions kernels={kernels} value={form.kernelVersion} />
              </select>
            )}
          </Field>
          <AddressFields form={form} set={set} socks5Placeholder="1080" fp={fp} />
          <Field label="服务器地址（可选，每行一个）" span problem={problemOf('peers')}>
            {(id, problemId) => (
              <div className="f3-peers">
                <ServerPick servers={servers} peers={form.peers} onPeers={(v) => set('peers', v)} disabled={busy} />
                <textarea
                  id={id}
                  className="f3-input f3-mono f3-textarea"
                  rows={2}
                  placeholder={'tcp://public.example.com:11010\ntcp://10.0.0.1:11010'}
                  {...fp.attrs('peers')}
                  aria-describedby={problemId}
                  value={form.peers}
                  onChange={(e) => set('peers', e.target.value)}
                />
              </div>
            )}
          </Field>
          <AdvancedSection value={form.advanced} onChange={setAdvanced} disabled={busy} open={advancedOpen} onToggle={setAdvancedOpen} problems={fp.problems} />
          <label className="f3-check is-span">
            <input type="checkbox" checked={startAfter} onChange={(e) => setStartAfter(e.target.checked)} />
            <span>创建后立即启动</span>
          </label>
        </fieldset>

        {form.kind === 'tun' ? <p className="f3-callout is-warning">TUN 模式会创建虚拟网卡，需要管理员权限。当前未提权时请改选「无 TUN 代理」或「仅中转」。</p> : null}
        {clash ? (
          <p className="f3-callout is-warning">
            网络「{effectiveNetworkName(form)}」已经存在。同名 + 同密钥才会互通；想加入已有网络请用「加入已有网络」链接。
          </p>
        ) : null}
        <ErrorAlert error={error} />
      </form>
      <footer className="f3-modal-foot">
        <BlockedReason id="f3-setup-blocked" reason={blocked} />
        <button type="button" className="f3-btn" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button type="button" className="f3-btn f3-btn-primary" disabled={!valid} aria-describedby={blocked ? 'f3-setup-blocked' : undefined} onClick={submit}>
          {primaryLabel}
        </button>
      </footer>
    </Modal>
  );
}
