// One dialog creates and edits instances. Creating runs as a wizard: a scenario,
// then four steps that ask only for what it needs; editing shows every field.
import { useEffect, useRef, useState } from 'react';
import { AdvancedFlagsEditor, api, formatError } from '../../theme/index.js';
import { SECRET_MAX_CHARS, formProblems, inAdvanced, refusedFormField, sameNameText, takenName } from '../../theme/fieldErrors.js';
import { useFieldProblems } from '../../theme/useFieldProblems.js';
import { Modal } from './Modal.jsx';
import {
  DIALOG_FIELDS,
  KIND_LABELS,
  SCENARIOS,
  STEPS,
  adjustedFlags,
  appendPeers,
  blockedReason,
  createInput,
  formOf,
  importLink,
  listOf,
  newForm,
  portOf,
  readiness,
  scenarioForm,
  stepOfField,
  updatePatch,
} from './instanceForm.js';

const KIND_HELP = {
  tun: '创建虚拟网卡，任何软件都能直连虚拟网；需要管理员权限',
  proxy: '免管理员：应用经本机 SOCKS5 端口进虚拟网；ping / 游戏等不通',
  relay: '免管理员：不进虚拟网，只给其他节点做转发',
};

function Field({ label, help, children, wide, group, problem }) {
  const Tag = group ? 'div' : 'label';
  return (
    <Tag className={`field${wide ? ' field-wide' : ''}${problem ? ' is-invalid' : ''}`} data-invalid={problem ? 'true' : undefined}>
      <span className="field-label">{label}</span>
      {children}
      {problem ? (
        <span className="field-problem" role="alert">
          {problem}
        </span>
      ) : null}
      {help ? <span className="field-help">{help}</span> : null}
    </Tag>
  );
}

function kernelText(k) {
  return `${k.version}${k.is_stable ? '（stable）' : `（${k.channel}）`}`;
}

export function InstanceDialog({ editing, onClose, onSaved }) {
  const isNew = !editing;
  const [form, setForm] = useState(() => (editing ? formOf(editing) : newForm()));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [touched, setTouched] = useState(Boolean(editing));
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [step, setStep] = useState(0);
  const [scenario, setScenario] = useState(null);
  const [startAfter, setStartAfter] = useState(true);
  const [kernels, setKernels] = useState([]);
  const [servers, setServers] = useState([]);
  const [linkText, setLinkText] = useState('');
  const [linkMessage, setLinkMessage] = useState('');
  const [instances, setInstances] = useState([]);
  const nameRef = useRef(null);
  const bodyRef = useRef(null);
  const fp = useFieldProblems(bodyRef);

  useEffect(() => {
    let live = true;
    api.listInstances().then((l) => live && setInstances(Array.isArray(l) ? l : []), () => {});
    api.kernels().then((l) => live && setKernels(Array.isArray(l) ? l : []), () => {});
    api.listServers().then((l) => live && setServers(Array.isArray(l) ? l : []), () => {});
    return () => {
      live = false;
    };
  }, []);

  // The name field takes the focus once a scenario has brought it onto the page.
  useEffect(() => {
    if (scenario) nameRef.current?.focus();
  }, [scenario]);

  // A refused field stays marked until it is edited.
  const set = (patch) => {
    const keys = Object.keys(patch).flatMap((k) => (k === 'advanced' ? Object.keys(patch.advanced).filter((a) => patch.advanced[a] !== form.advanced[a]).map((a) => `advanced.${a}`) : [k]));
    fp.clear(...keys);
    setForm((f) => ({ ...f, ...patch }));
  };
  const setName = (name) => {
    fp.clear('name', ...(isNew && !touched ? ['networkName'] : []));
    setForm((f) => ({ ...f, name, ...(isNew && !touched ? { networkName: name } : {}) }));
  };
  const ready = readiness(form, { editing: Boolean(editing), saving });
  const mayGoOn = step === 0 ? ready.name && ready.secret : true;
  const blocked = saving ? null : blockedReason(form, { editing: Boolean(editing) });

  // Marks refused fields: a wizard shows the step of the first, and the advanced
  // settings unfold when one is there.
  const mark = (list) => {
    if (list.length === 0) return;
    if (isNew && scenario) setStep(Math.min(...list.map(([key]) => stepOfField(key))));
    if (list.some(([key]) => inAdvanced(key))) setAdvancedOpen(true);
    fp.show(list);
  };
  // The page's own checks of the fields up to `upTo` (a wizard step), every field when editing.
  const problemsUpTo = (upTo) => formProblems(form, DIALOG_FIELDS).filter(([key]) => editing || stepOfField(key) <= upTo);
  const goOn = () => {
    const problems = problemsUpTo(step);
    if (problems.length > 0) {
      mark(problems);
      return;
    }
    setStep((s) => s + 1);
  };

  const chooseScenario = (id) => {
    setForm(scenarioForm(id, servers));
    setScenario(id);
    setTouched(false);
    setError('');
    setStep(0);
  };

  const submit = async () => {
    if (!ready.maySubmit) return;
    const problems = problemsUpTo(STEPS.length);
    if (problems.length > 0) {
      setError('');
      mark(problems);
      return;
    }
    setSaving(true);
    setError('');
    try {
      if (editing) onSaved(await api.update(editing.id, updatePatch(form)), false);
      else onSaved(await api.create(createInput(form)), startAfter);
    } catch (err) {
      setError(formatError(err));
      // The field the backend names is marked; a wizard goes back to the step that holds it.
      const refused = refusedFormField(err);
      if (refused && (DIALOG_FIELDS.includes(refused.key) || inAdvanced(refused.key))) mark([[refused.key, refused.text]]);
      else fp.reset();
      setSaving(false);
    }
  };
  const problemOf = (key) => fp.problems[key] ?? null;

  const doImport = () => {
    const res = importLink(form, linkText);
    setForm(res.form);
    if (res.message === '已填入') setTouched(true);
    setLinkMessage(res.message);
  };

  const taken = takenName(form.name, instances, editing?.id ?? null);
  const scenarioTitle = SCENARIOS.find((s) => s.id === scenario)?.title;
  const peerCount = listOf(form.peers).length;

  // Field groups, shared by the wizard's steps and the edit page.
  const nameField = (
    <Field label="名称 *" problem={problemOf('name')} help={taken ? sameNameText(taken) : null}>
      <input ref={nameRef} placeholder="home-lan" {...fp.attrs('name')} value={form.name} onChange={(e) => setName(e.target.value)} />
    </Field>
  );
  const networkField = (
    <Field label="network_name" help="同一网络名 + 同一密钥的节点才能互相发现；不同名就是两张网。" problem={problemOf('networkName')}>
      <input
        placeholder="默认与名称相同"
        {...fp.attrs('networkName')}
        value={form.networkName}
        onChange={(e) => {
          setTouched(true);
          set({ networkName: e.target.value });
        }}
      />
    </Field>
  );
  const secretField = (
    <Field
      label={`密钥 ${isNew ? '*' : '（留空不轮换）'}`}
      help={isNew ? `与其它节点约定同一个字符串，最长 ${SECRET_MAX_CHARS} 个字符` : `留空表示保持原密钥不变；新密钥最长 ${SECRET_MAX_CHARS} 个字符`}
      problem={problemOf('secret')}
    >
      <input type="password" autoComplete="new-password" placeholder={isNew ? '网络密钥' : '不修改'} {...fp.attrs('secret')} value={form.secret} onChange={(e) => set({ secret: e.target.value })} />
    </Field>
  );
  // An edited instance whose version is not installed (or that has none) keeps it as a
  // choice; without it the list would show its first version while saving the old one.
  const ownKernel = editing ? (editing.kernel_version ?? '') : '';
  const keepOwn = !isNew && !kernels.some((k) => k.version === ownKernel);
  const kernelField = (
    <Field label="内核版本" help="切换后下次启动生效；只列本机已安装的内核" problem={problemOf('kernelVersion')}>
      <select {...fp.attrs('kernelVersion')} value={form.kernelVersion} onChange={(e) => set({ kernelVersion: e.target.value })}>
        {isNew || (keepOwn && ownKernel === '') ? <option value="">默认（随全局）</option> : null}
        {keepOwn && ownKernel !== '' ? <option value={ownKernel}>{ownKernel}</option> : null}
        {kernels.map((k) => (
          <option key={k.version} value={k.version}>
            {kernelText(k)}
          </option>
        ))}
      </select>
    </Field>
  );
  const addressField = (
    <Field group label="虚拟地址" help={form.dhcp ? '由网络内已有节点分配地址，适合第一次加入' : '固定地址便于写进路由与防火墙规则'}>
      <span className="seg" role="group">
        <button type="button" className={`seg-btn${form.dhcp ? ' is-on' : ''}`} aria-pressed={form.dhcp} onClick={() => set({ dhcp: true })}>
          自动分配（DHCP）
        </button>
        <button type="button" className={`seg-btn${!form.dhcp ? ' is-on' : ''}`} aria-pressed={!form.dhcp} onClick={() => set({ dhcp: false })}>
          手动指定
        </button>
      </span>
    </Field>
  );
  const ipField =
    !form.dhcp || form.kind === 'relay' ? (
      <Field label="静态 IPv4" problem={problemOf('ipv4')}>
        <input
          className="mono"
          {...fp.attrs('ipv4')}
          placeholder={form.kind === 'relay' ? '仅中转不填虚拟地址' : '10.144.144.2（本机在虚拟网里的身份）'}
          value={form.ipv4}
          onChange={(e) => set({ ipv4: e.target.value })}
        />
      </Field>
    ) : null;
  const socksField =
    form.kind === 'proxy' ? (
      <Field label="SOCKS5 端口" help={`本机应用把代理指向 127.0.0.1:${form.socks5Port || '1080'} 即可进虚拟网； 免管理员权限，但 ping / 无法配代理的软件不通`}
        problem={problemOf('socks5Port')}
      >
        <input className="mono" {...fp.attrs('socks5Port')} inputMode="numeric" placeholder="1080" value={form.socks5Port} onChange={(e) => set({ socks5Port: e.target.value.replace(/\D/g, '') })} />
      </Field>
    ) : null;
  const kindField = (
    <Field group label="组网模式" help={KIND_HELP[form.kind]}>
      <span className="radio-row" role="radiogroup" aria-label="组网模式">
        {['tun', 'proxy', 'relay'].map((k) => (
          <label key={k} className="radio">
            <input type="radio" name="kind" checked={form.kind === k} onChange={() => set({ kind: k })} />
            {KIND_LABELS[k]}
          </label>
        ))}
      </span>
    </Field>
  );
  const missing = servers.filter((s) => !listOf(form.peers).includes(s.addr.trim()));
  const peersField = (
    <Field
      wide
      group
      label="服务器地址（每行一个）"
      help={`${peerCount > 0 ? `将连接 ${peerCount} 个服务器` : '填 EasyTier 服务器或中转节点，可留空'}${servers.length === 0 ? '；常用地址可在顶栏「服务器」里保存' : ''}`}
      problem={problemOf('peers')}
    >
      <textarea className="mono" {...fp.attrs('peers')} rows={3} placeholder={'tcp://public.easytier.cn:11010\ntcp://10.0.0.1:11010'} value={form.peers} onChange={(e) => set({ peers: e.target.value })} />
      {servers.length > 0 ? (
        <span className="peer-tools">
          {servers.length > 1 ? (
            <button type="button" className="btn btn-sm" onClick={() => set({ peers: appendPeers(form.peers, missing.map((s) => s.addr)) })}>
              插入全部地址（{servers.length}）
            </button>
          ) : null}
          <select
            value=""
            aria-label="从服务器列表插入"
            onChange={(e) => {
              if (e.target.value) set({ peers: appendPeers(form.peers, [e.target.value]) });
            }}
          >
            <option value="">＋ 从服务器列表插入（已保存 {servers.length} 个）</option>
            {servers.map((s) => (
              <option key={s.id} value={s.addr}>
                {s.name} · {s.addr}
              </option>
            ))}
          </select>
        </span>
      ) : null}
    </Field>
  );
  const proxyNetsField = (
    <Field wide label="代理网段（每行一个 CIDR）" problem={problemOf('proxyNetworks')}>
      <textarea className="mono" {...fp.attrs('proxyNetworks')} rows={2} placeholder="192.168.1.0/24" value={form.proxyNetworks} onChange={(e) => set({ proxyNetworks: e.target.value })} />
    </Field>
  );
  const listenerFields = (
    <div className="form-grid">
      <Field label="TCP 监听" problem={problemOf('tcp')}>
        <input className="mono" inputMode="numeric" {...fp.attrs('tcp')} value={form.tcp} onChange={(e) => set({ tcp: e.target.value })} />
      </Field>
      <Field label="UDP 监听" problem={problemOf('udp')}>
        <input className="mono" inputMode="numeric" {...fp.attrs('udp')} value={form.udp} onChange={(e) => set({ udp: e.target.value })} />
      </Field>
      <Field label="WireGuard（0=关）" problem={problemOf('wg')}>
        <input className="mono" inputMode="numeric" {...fp.attrs('wg')} value={form.wg} onChange={(e) => set({ wg: e.target.value })} />
      </Field>
      <label className="check-inline">
        <input type="checkbox" checked={form.ws} onChange={(e) => set({ ws: e.target.checked })} />
        WebSocket 监听
      </label>
    </div>
  );
  const flagBoxes = (
    <div className="check-pair">
      <label className="check-inline">
        <input type="checkbox" checked={Boolean(form.advanced.latency_first)} onChange={(e) => set({ advanced: { ...form.advanced, latency_first: e.target.checked } })} />
        低延迟优先
      </label>
      <label className="check-inline">
        <input type="checkbox" checked={Boolean(form.advanced.private_mode)} onChange={(e) => set({ advanced: { ...form.advanced, private_mode: e.target.checked } })} />
        私有模式
      </label>
    </div>
  );
  const advanced = (
    <div className="adv">
      <button type="button" className="link-btn" onClick={() => setAdvancedOpen((o) => !o)}>
        {advancedOpen ? '收起高级设置 ↑' : '更多高级设置 ↓'}
      </button>
      <span className="dim small">传输 / P2P / 性能 / 网络服务 / 安全</span>
      {advancedOpen ? <AdvancedFlagsEditor value={form.advanced} onChange={(advanced) => set({ advanced })} problems={fp.problems} /> : null}
    </div>
  );

  const tips = {
    join: (
      <>
        <p className="tip">
          把朋友发来的 <code>qrb://</code> 链接粘到下面，名称、网络名、 服务器会自动填好；链接不含密钥时再向对方要密钥。
        </p>
        <div className="import-box">
          <div className="field-label">粘贴分享链接（qrb://）快速填入</div>
          <div className="import-row">
            <input className="mono" placeholder="qrb://… 或 qrbeasytier://…" value={linkText} onChange={(e) => setLinkText(e.target.value)} aria-label="分享链接" />
            <button type="button" className="btn" disabled={linkText.trim() === ''} onClick={doImport}>
              填入
            </button>
          </div>
          {linkMessage ? <div className={linkMessage === '已填入' ? 'ok-text small' : 'err-text small'}>{linkMessage}</div> : null}
        </div>
      </>
    ),
    server: <p className="tip">先给实例起个名字并填好网络密钥；服务器地址已从地址簿预填，下一步核对即可。</p>,
    proxy: <p className="tip">免提权模式：先填名称和网络密钥，下一步确认 SOCKS5 端口与服务器地址。</p>,
  };

  const kindSummary = () => {
    const label = KIND_LABELS[form.kind];
    if (form.kind === 'tun') return `${label}${form.dhcp ? ' · DHCP 自动分配地址' : ` · 固定 ${form.ipv4.trim() || '未填（将退化为仅中转）'}`}`;
    if (form.kind === 'proxy') return `${label} · SOCKS5 127.0.0.1:${form.socks5Port || '1080'} · 免管理员`;
    return `${label} · 不创建虚拟网卡`;
  };
  const review = () => {
    const peers = listOf(form.peers);
    const nets = listOf(form.proxyNetworks);
    const wg = portOf(form.wg, 0);
    const n = adjustedFlags(form);
    const rows = [
      ['名称', form.name.trim() || '—'],
      ['网络名', form.networkName.trim() || form.name.trim() || '—'],
      ['密钥', form.secret.trim() ? '已设置（不回显）' : '未设置'],
      ['内核', form.kernelVersion || '默认（随全局）'],
      ['组网', kindSummary()],
      ['服务器', peers.length ? peers.join('  ') : '未填（只能等别人连进来）'],
      ['代理网段', nets.length ? nets.join('  ') : '无'],
      ['监听', `TCP ${form.tcp.trim()} · UDP ${form.udp.trim()}${wg > 0 ? ` · WG ${wg}` : ''}${form.ws ? ' · WS' : ''}`],
      ['高级', n === 0 ? '全部默认值' : `${n} 项已调整（详见高级设置）`],
    ];
    return (
      <>
        <dl className="kv review">
          {rows.map(([k, v]) => (
            <div key={k} className="kv-pair">
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
        </dl>
        <label className="check-inline start-box">
          <input type="checkbox" checked={startAfter} onChange={(e) => setStartAfter(e.target.checked)} />
          创建后立即启动
          <span className="dim small"> 会先跑一遍前置检查（内核 / 密钥 / 端口 / 虚拟 IP 冲突）</span>
        </label>
      </>
    );
  };

  let body;
  if (editing) {
    body = (
      <>
        {editing.status?.state === 'running' ? <div className="banner banner-info">实例运行中：运行时不能保存改动，先停止实例再保存；改动在下次启动时生效。</div> : null}
        <div className="form-grid">
          {nameField}
          {networkField}
          {secretField}
          {kernelField}
          {addressField}
          {ipField}
          {kindField}
          {socksField}
        </div>
        {peersField}
        {proxyNetsField}
        {listenerFields}
        {flagBoxes}
        {advanced}
      </>
    );
  } else if (!scenario) {
    body = (
      <div className="picker">
        <p>你这次想做什么？选一个，下面只填这个场景真正需要的字段。</p>
        <div className="scenario-grid">
          {SCENARIOS.map((s) => (
            <button key={s.id} type="button" className="scenario" onClick={() => chooseScenario(s.id)}>
              <span className="scenario-mark" aria-hidden="true">
                {s.mark}
              </span>
              <span className="scenario-title">
                {s.title}
                {s.badge ? <span className="tag tag-accent">{s.badge}</span> : null}
              </span>
              <span className="dim small">{s.desc}</span>
            </button>
          ))}
        </div>
        <p className="dim small">不确定选哪个？第一次用就选「加入已有网络」，把对方发来的链接粘贴进来即可。</p>
      </div>
    );
  } else {
    const stepBodies = [
      <>
        {tips[scenario] ?? null}
        <div className="form-grid">
          {nameField}
          {networkField}
          {secretField}
          {kernelField}
        </div>
      </>,
      <>
        <div className="form-grid">
          {addressField}
          {ipField}
          {kindField}
          {socksField}
        </div>
        {peersField}
        {proxyNetsField}
      </>,
      <>
        {listenerFields}
        {flagBoxes}
        {advanced}
      </>,
      review(),
    ];
    body = (
      <>
        <ol className="stepbar">
          {STEPS.map((label, i) => (
            <li key={label}>
              <button type="button" className={`step-btn${i === step ? ' is-current' : i < step ? ' is-done' : ''}`} disabled={i >= step} onClick={() => setStep(i)}>
                <span className="step-num">{i < step ? '✓' : i + 1}</span>
                {label}
              </button>
            </li>
          ))}
        </ol>
        {stepBodies[step]}
      </>
    );
  }

  const lastStep = editing || step === STEPS.length - 1;
  return (
    <Modal wide={isNew} onClose={() => !saving && onClose()} onEscape={() => !saving && onClose()} labelledBy="inst-title" initialFocusRef={nameRef} className="inst-dialog">
      <div className="modal-head">
        <h2 id="inst-title">{isNew ? '新建实例' : `编辑 ${editing.name}`}</h2>
        {isNew ? (
          <>
            <span className="dim small">{scenario ? `${scenarioTitle} · 第 ${step + 1} / 4 步` : '先选场景'}</span>
            {/* Choosing again only means something once a scenario is chosen. */}
            {scenario ? (
              <button
                type="button"
                className="btn btn-sm"
                title="回到场景选择（已填内容会在选择新场景后重置）"
                disabled={saving}
                onClick={() => {
                  setScenario(null);
                  setStep(0);
                  setError('');
                }}
              >
                重选场景
              </button>
            ) : null}
          </>
        ) : null}
        <button type="button" className="btn btn-ghost btn-sm" disabled={saving} onClick={onClose}>
          关闭
        </button>
      </div>
      <div className="modal-body" ref={bodyRef}>
        {body}
      </div>
      {error ? (
        <div className="banner banner-error modal-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="modal-foot">
        {(isNew && scenario && step === 0) || editing ? (
          blocked ? (
            <span id="inst-blocked" className="foot-reason">
              {blocked}
            </span>
          ) : null
        ) : null}
        <button type="button" className="btn" disabled={saving} onClick={onClose}>
          取消
        </button>
        {isNew && scenario && step > 0 ? (
          <button type="button" className="btn" onClick={() => setStep((s) => s - 1)}>
            上一步
          </button>
        ) : null}
        {isNew && !scenario ? null : lastStep ? (
          <button type="button" className="btn btn-primary" disabled={!ready.maySubmit} aria-describedby={blocked ? 'inst-blocked' : undefined} onClick={submit}>
            {saving ? '保存中…' : editing ? '保存修改' : startAfter ? '创建并启动' : '创建'}
          </button>
        ) : (
          <button type="button" className="btn btn-primary" disabled={!mayGoOn || saving} aria-describedby={step === 0 && blocked ? 'inst-blocked' : undefined} onClick={goOn}>
            下一步
          </button>
        )}
      </div>
    </Modal>
  );
}
