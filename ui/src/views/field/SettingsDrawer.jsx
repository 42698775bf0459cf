// The settings sheet: machine-wide settings, updates, diagnostics, the current
// network, kernels, the address book, the theme and the facts about the program.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { useHideChoice } from '../../theme/closeChoice.js';
import { errorCode, formatError } from '../../theme/errors.js';
import { checkForUpdate, describeUpdateError, installUpdate, isUpdaterEnabled, openReleasesPage } from '../../theme/updates.js';
import { AddressBookSection, useProbe } from './AddressBookSection.jsx';
import { BrandMark } from './Icons.jsx';
import { Modal, WorkspaceHead } from './Modal.jsx';
import { SECTIONS, clampDays, clockHM, exportLine, isDirty, secretStrengthLabel, settingsPatch, uaVersions } from './settingsModel.js';

// The chosen section outlives the sheet while the page lives.
let rememberedSection = 'general';

const SUBTITLES = {
  general: '启动、日志、更新与诊断。',
  network: '当前网络现场与本地实例。',
  kernel: '已安装的内核版本；下载、导入、校验与切换默认在内核中心。',
  servers: '对端服务器节点；新建/编辑实例时可直接插入。',
  appearance: '日间是雾绿纸白，深夜是石板灰与珊瑚。',
  about: '版本与运行环境。',
};

function Row({ label, help, children }) {
  return (
    <div className="f3-set-row">
      <div className="f3-set-text">
        <span className="f3-set-label">{label}</span>
        {help ? <span className="f3-help">{help}</span> : null}
      </div>
      <div className="f3-set-value">{children}</div>
    </div>
  );
}

function Switch({ label, help, checked, disabled, onChange }) {
  return (
    <label className="f3-set-row f3-switch-row">
      <span className="f3-set-text">
        <span className="f3-set-label">{label}</span>
        <span className="f3-help">{help}</span>
      </span>
      <input type="checkbox" role="switch" className="f3-switch" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function Group({ title, children }) {
  return (
    <section className="f3-group">
      <h4>{title}</h4>
      {children}
    </section>
  );
}

export function SettingsDrawer(props) {
  const { open, onClose, network, instances, primary, theme, notify, kernelCenterOpen = false } = props;
  const hide = useHideChoice();
  const [section, setSectionState] = useState(rememberedSection);
  const setSection = (s) => {
    rememberedSection = s;
    setSectionState(s);
  };
  const [saved, setSaved] = useState(null);
  const [edited, setEdited] = useState(null);
  const [info, setInfo] = useState(null);
  const [kernels, setKernels] = useState([]);
  const [servers, setServers] = useState([]);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState(null);
  const [saving, setSaving] = useState(false);
  const [saveMsg, setSaveMsg] = useState(null);
  const [updaterOn, setUpdaterOn] = useState(false);
  const [update, setUpdate] = useState(null);
  const [updateBusy, setUpdateBusy] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exported, setExported] = useState(null);
  const [bookKey, setBookKey] = useState(0);
  const closeRef = useRef(null);
  const probe = useProbe(open && section === 'servers', servers);

  useEffect(() => {
    if (!open) return undefined;
    let live = true;
    setLoading(true);
    setLoadError(null);
    setBookKey((k) => k + 1);
    Promise.all([api.settings(), api.systemInfo(), api.kernels(), api.listServers()]).then(
      ([s, i, k, sv]) => {
        if (!live) return;
        setSaved(s);
        setEdited(s);
        setInfo(i);
        setKernels(Array.isArray(k) ? k : []);
        setServers(Array.isArray(sv) ? sv : []);
        setSaveMsg(null);
        setExported(null);
        setLoading(false);
      },
      (err) => {
        if (!live) return;
        setLoadError(formatError(err));
        setLoading(false);
      },
    );
    isUpdaterEnabled().then(
      (on) => live && setUpdaterOn(Boolean(on)),
      () => live && setUpdaterOn(false),
    );
    return () => {
      live = false;
    };
  }, [open]);

  // The kernel center opens over this drawer and may install or remove kernels there:
  // the list (and the default version the facts name) is read again once it closes.
  const kernelCenterWasOpen = useRef(kernelCenterOpen);
  useEffect(() => {
    const closed = kernelCenterWasOpen.current && !kernelCenterOpen;
    kernelCenterWasOpen.current = kernelCenterOpen;
    if (!open || !closed) return undefined;
    let live = true;
    api.kernels().then(
      (k) => live && setKernels(Array.isArray(k) ? k : []),
      () => {},
    );
    api.systemInfo().then(
      (i) => live && setInfo(i),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [open, kernelCenterOpen]);

  const editField = (key, value) => {
    setEdited((e) => (e ? { ...e, [key]: value } : e));
    setSaveMsg(null);
  };
  const dirty = isDirty(saved, edited);

  const save = async () => {
    if (!dirty || saving) return;
    setSaving(true);
    setSaveMsg(null);
    try {
      const next = await api.updateSettings(settingsPatch(saved, edited));
      setSaved(next);
      setEdited(next);
      setSaveMsg({ ok: true, text: '设置已保存' });
      notify('设置已保存', 'success');
    } catch (err) {
      if (errorCode(err) === 'B1007') setEdited((e) => ({ ...e, auto_start: saved.auto_start }));
      setSaveMsg({ ok: false, text: formatError(err) });
    } finally {
      setSaving(false);
    }
  };

  const checkUpdate = async () => {
    setUpdateBusy(true);
    try {
      const found = await checkForUpdate();
      setUpdate(found ? { kind: 'found', version: found.version, notes: found.notes, at: clockHM() } : { kind: 'latest', at: clockHM() });
    } catch (err) {
      setUpdate({ kind: 'error', ...describeUpdateError(err), at: clockHM() });
    } finally {
      setUpdateBusy(false);
    }
  };
  const install = async () => {
    if (update?.kind !== 'found') return;
    const version = update.version;
    setUpdateBusy(true);
    try {
      const res = await installUpdate(version);
      if (res.installed) setUpdate({ kind: 'installed', version, at: clockHM() });
      else if (res.update) setUpdate({ kind: 'found', version: res.update.version, notes: res.update.notes, at: clockHM() });
      else setUpdate({ kind: 'latest', at: clockHM() });
    } catch (err) {
      setUpdate({ kind: 'error', ...describeUpdateError(err), at: clockHM() });
    } finally {
      setUpdateBusy(false);
    }
  };

  const exportDiag = async () => {
    setExporting(true);
    try {
      setExported(await api.exportDiagnostics());
      notify('诊断包已导出', 'success');
    } catch (err) {
      notify(formatError(err), 'error');
    } finally {
      setExporting(false);
    }
  };
  const tryCall = (fn) => fn().catch((err) => notify(formatError(err), 'error'));

  const version = info?.app_version || saved?.app_version || '—';
  const ua = uaVersions(typeof navigator !== 'undefined' ? navigator.userAgent : '');
  const runningCount = (instances ?? []).filter((r) => r.state === 'running').length;
  const noSettings = !edited || saving;

  let content;
  if (loading && !saved && !info) content = <p className="f3-note">正在读取本机设置…</p>;
  else if (loadError) content = <p className="f3-callout is-error">{loadError}</p>;
  else if (section === 'general')
    content = (
      <>
        <Group title="启动与恢复">
          <Switch label="开机时自动启动 Quorbel" help="登录系统后自动打开。" checked={Boolean(edited?.auto_start)} disabled={noSettings} onChange={(v) => editField('auto_start', v)} />
          <Switch
            label="启动时恢复上次运行的实例"
            help="退出前记下正在运行的实例，下次打开时自动拉起；失败会留在列表里提示。"
            checked={Boolean(edited?.resume_on_launch)}
            disabled={noSettings}
            onChange={(v) => editField('resume_on_launch', v)}
          />
        </Group>
        <Group title="日志">
          <Row label="保留最近几天的内核日志" help="超过天数的 core-*.log 会在启动时清理；最少保留 1 天。">
            <span className="f3-days">
              <input
                className="f3-input f3-mono"
                inputMode="numeric"
                aria-label="保留最近几天的内核日志"
                value={edited ? String(edited.log_retain_days) : ''}
                disabled={noSettings}
                onChange={(e) => editField('log_retain_days', clampDays(e.target.value))}
              />
              <span>天</span>
            </span>
          </Row>
          <p className="f3-note">只清理 Quorbel 自己生成的日志；手工放进数据目录的文件不会被删除。</p>
        </Group>
        <div className="f3-save-line">
          <button type="button" className="f3-btn f3-btn-primary" disabled={!dirty || saving} onClick={save}>
            {saving ? '保存中…' : dirty ? '保存设置' : '已保存'}
          </button>
          {saveMsg ? (
            <span className={saveMsg.ok ? 'f3-ok-text' : 'f3-error-text'} role={saveMsg.ok ? 'status' : 'alert'}>
              {saveMsg.text}
            </span>
          ) : null}
        </div>
        <Group title="更新">
          <Row label={`当前版本 v${version}`} help="同时查询 GitHub 与 Gitee 的更新清单，哪边新版用哪边。">
            <span className="f3-actions">
              {updaterOn ? (
                <button type="button" className="f3-btn" disabled={updateBusy} onClick={checkUpdate}>
                  {updateBusy ? '检查中…' : '检查更新'}
                </button>
              ) : null}
              <button type="button" className="f3-btn" onClick={() => tryCall(openReleasesPage)}>
                打开发布页
              </button>
            </span>
          </Row>
          {update ? (
            <div className={`f3-update is-${update.kind}`}>
              {update.kind === 'found' ? (
                <>
                  <strong>发现新版本 v{update.version}</strong>
                  <span className="f3-note">
                    当前 v{version} · {update.at} 检查
                  </span>
                  {update.notes ? <p className="f3-update-notes">{update.notes}</p> : null}
                  <button type="button" className="f3-btn f3-btn-primary" disabled={updateBusy} onClick={install}>
                    {updateBusy ? '正在下载…' : `立即更新到 v${update.version}`}
                  </button>
                </>
              ) : null}
              {update.kind === 'latest' ? (
                <>
                  <strong>已是最新版本</strong>
                  <span className="f3-note">
                    当前 v{version} · {update.at} 检查
                  </span>
                </>
              ) : null}
              {update.kind === 'installed' ? (
                <>
                  <strong>v{update.version} 已下载安装</strong>
                  <span className="f3-note">关掉 Quorbel 再打开，就是新版本了</span>
                </>
              ) : null}
              {update.kind === 'error' ? (
                <>
                  <strong>检查更新失败</strong>
                  <span className="f3-note">
                    {update.text} · {update.at}
                  </span>
                  {update.detail ? (
                    <details className="f3-tech">
                      <summary>技术细节</summary>
                      <code className="f3-mono">{update.detail}</code>
                    </details>
                  ) : null}
                </>
              ) : null}
            </div>
          ) : null}
        </Group>
        <Group title="诊断">
          <Row label="导出诊断包" help="配置摘要、实例状态、最近事件与日志尾部，打包成 zip；不含任何密钥。">
            <span className="f3-actions">
              <button type="button" className="f3-btn" onClick={() => tryCall(api.openLogsDir)}>
                打开应用日志
              </button>
              <button type="button" className="f3-btn" onClick={() => tryCall(api.openDiagnosticsDir)}>
                打开诊断目录
              </button>
              <button type="button" className="f3-btn f3-btn-primary" disabled={exporting} onClick={exportDiag}>
                {exporting ? '导出中…' : '导出诊断包'}
              </button>
            </span>
          </Row>
          {exported ? <p className="f3-note f3-mono">{exportLine(exported)}</p> : null}
        </Group>
      </>
    );
  else if (section === 'network')
    content = (
      <>
        <Group title="网络">
          <Row label="当前网络" help="现场中心显示的这张网络。">
            {network?.name || '—'}
          </Row>
          <Row label="实例" help="本地实例运行状态。">
            {runningCount}/{(instances ?? []).length} 运行
          </Row>
          <Row label="虚拟地址" help="主实例拿到的地址；没有则为网段。">
            <span className="f3-mono">{props.address ?? '—'}</span>
          </Row>
          <Row label="网络备注" help="档案里的备注；在「网络工作台 → 概览」编辑。">
            {network?.note || '—'}
          </Row>
        </Group>
        <p className="f3-note">{network ? '成员、服务、安全、路由与日志都在网络工作台里管理。' : '还没有网络。先回到现场创建或加入一张网络。'}</p>
        <div className="f3-actions">
          <button type="button" className="f3-btn f3-btn-primary" disabled={!network} title={network ? undefined : '还没有网络'} onClick={props.onOpenNetworkBench}>
            打开网络工作台
          </button>
          <button type="button" className="f3-btn" onClick={props.onLegacy}>
            打开旧版网络管理
          </button>
        </div>
      </>
    );
  else if (section === 'kernel')
    content = (
      <>
        <Group title="已安装内核">
          {kernels.length === 0 ? (
            <p className="f3-note">还没有可用内核。</p>
          ) : (
            kernels.map((k) => (
              <div key={k.version} className="f3-set-row">
                <div className="f3-set-text">
                  <span className="f3-set-label f3-mono">{k.version}</span>
                  <span className="f3-help">
                    {k.channel}
                    {k.is_default ? ' · 默认' : ''}
                    {(k.used_by ?? []).length > 0 ? ` · 被 ${k.used_by.join('、')} 使用` : ''}
                  </span>
                </div>
                <span className="f3-set-value f3-mono">{k.arch}</span>
              </div>
            ))
          )}
        </Group>
        <div className="f3-actions">
          <button type="button" className="f3-btn f3-btn-primary" onClick={props.onOpenKernelCenter}>
            打开内核中心
          </button>
          <button type="button" className="f3-btn" onClick={props.onLegacy}>
            旧版内核中心
          </button>
        </div>
      </>
    );
  else if (section === 'servers') content = <AddressBookSection key={bookKey} probe={probe} servers={servers} setServers={setServers} notify={notify} />;
  else if (section === 'appearance')
    content = (
      <>
        <div className="f3-theme-cards">
          {[
            ['light', '日间', '雾绿与纸白'],
            ['dark', '深夜', '石板与珊瑚'],
          ].map(([pref, title, sub]) => (
            <button key={pref} type="button" className={`f3-theme-card is-${pref}${theme.pref === pref ? ' is-active' : ''}`} aria-pressed={theme.pref === pref} onClick={() => theme.setPref(pref)}>
              <span className="f3-theme-swatch" aria-hidden="true" />
              <strong>{title}</strong>
              <span className="f3-note">{sub}</span>
            </button>
          ))}
        </div>
        <label className="f3-check">
          <input type="checkbox" checked={theme.pref === 'system'} onChange={(e) => theme.setPref(e.target.checked ? 'system' : 'light')} />
          <span>跟随系统自动切换（当前实际为{theme.resolved === 'dark' ? '深夜' : '日间'}）</span>
        </label>
        <p className="f3-note">主题偏好保存在本机，重启后保留。</p>
      </>
    );
  else
    content = (
      <>
        <Group title="关于">
          <Row label="Quorbel" help="网络现场 · 默认界面">
            {version}
          </Row>
          <Row label="平台" help="当前运行环境。">
            {info?.platform || saved?.platform || '—'}
          </Row>
          <Row label="系统版本" help="用来排查 Qt WebEngine 与系统 API 差异。">
            {ua.system}
          </Row>
          <Row label="Qt WebEngine 内核" help="界面渲染依赖的浏览器内核。">
            {ua.engine}
          </Row>
          <Row label="数据目录" help="实例与日志的本地位置。">
            <span className="f3-mono">{saved?.base_dir || '—'}</span>
          </Row>
          <Row label="默认内核" help="新建实例继承的版本。">
            <span className="f3-mono">{saved?.default_kernel_version || '—'}</span>
          </Row>
          <Row label="密钥保护" help="网络密钥在本机的存放方式。">
            {secretStrengthLabel(info?.secret_strength)}
          </Row>
          <Row label="管理员权限" help="TUN 组网需要；代理/中转不需要。">
            {info?.elevated ? '已提权（可创建 TUN）' : '普通权限（TUN 需提权）'}
          </Row>
        </Group>
        <button type="button" className="f3-btn f3-btn-danger" onClick={props.onAskQuit}>
          退出 Quorbel…
        </button>
        <p className="f3-note">退出前会逐个停止正在运行的实例。{hide.closeNote}</p>
      </>
    );

  const label = SECTIONS.find(([id]) => id === section)?.[1];
  return (
    <Modal open={open} onClose={onClose} layer="sheet" className="f3-workspace f3-settings" label="设置" initialFocusRef={closeRef}>
      <nav className="f3-side" aria-label="设置分区">
        <div className="f3-side-brand">
          <BrandMark size={22} />
          <strong>Quorbel</strong>
        </div>
        {SECTIONS.map(([id, name]) => (
          <button key={id} type="button" className={`f3-side-item${section === id ? ' is-active' : ''}`} aria-current={section === id ? 'page' : undefined} onClick={() => setSection(id)}>
            {name}
          </button>
        ))}
        <div className="f3-side-foot">网络现场 · 默认界面</div>
      </nav>
      <div className="f3-set-main">
        <WorkspaceHead title={label} sub={SUBTITLES[section]} closeLabel="关闭设置" closeRef={closeRef} onClose={onClose} />
        <div className="f3-set-body">{content}</div>
      </div>
    </Modal>
  );
}
