// The kernel versions of this machine: verify, default, uninstall, download with
// live progress, and import from two program files.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { subscribe } from '../../theme/backend.js';
import { formatError } from '../../theme/errors.js';
import { formatBytes } from '../../theme/format.js';
import { releaseList } from '../../theme/releaseList.js';
import { channelName } from '../../theme/kernelNames.js';
import { CLI_EXAMPLE_PATH, CORE_EXAMPLE_PATH, NO_KERNEL_HINT } from '../../theme/kernelFiles.js';
import { BrandMark } from './Icons.jsx';
import { Modal, WorkspaceHead } from './Modal.jsx';
import { barFill, dateOnly, defaultVersion, nextSpeed, originName, referenceCount, uninstallState } from './kernelModel.js';

const CLEAR_MS = 2500;

function SectionHead({ title, note, children }) {
  return (
    <header className="f3-section-head">
      <div>
        <h3>{title}</h3>
        <p className="f3-note">{note}</p>
      </div>
      {children}
    </header>
  );
}

function useKernelLists() {
  const [installed, setInstalled] = useState({ rows: [], loading: false, error: null });
  const [remote, setRemote] = useState({ rows: [], loading: false, error: null });
  const loadInstalled = useCallback(async () => {
    setInstalled((s) => ({ ...s, loading: true }));
    try {
      const rows = await api.kernels();
      setInstalled({ rows: Array.isArray(rows) ? rows : [], loading: false, error: null });
    } catch (err) {
      setInstalled((s) => ({ ...s, loading: false, error: formatError(err) }));
    }
  }, []);
  // The kept answer shows at once; the list never holds up the rest of the center.
  const loadRemote = useCallback(async (force = false) => {
    const kept = force ? null : releaseList.kept();
    if (!kept) setRemote((s) => ({ ...s, loading: true, error: null }));
    const answer = await releaseList.load({ force });
    setRemote({ rows: answer.rows ?? [], loading: false, error: answer.error ? formatError(answer.error) : null });
  }, []);
  return { installed, remote, loadInstalled, loadRemote };
}

function KernelCard({ k, action, busy, confirming, onVerify, onDefault, onAskUninstall, onCancelUninstall, onUninstall }) {
  const un = uninstallState(k);
  const running = (kind) => action && action.kind === kind && action.version === k.version;
  const used = k.used_by ?? [];
  return (
    <article className="f3-kcard" data-version={k.version}>
      <div className="f3-kcard-head">
        <strong className="f3-mono">{k.version}</strong>
        {k.is_stable ? <span className="f3-pill is-teal">{channelName('stable')}</span> : <span className="f3-pill is-warning">{channelName(k.channel)}</span>}
        {k.is_default ? <span className="f3-pill is-accent">默认</span> : null}
        {k.modified ? <span className="f3-pill is-warning">已改动</span> : null}
        <span className="f3-kcard-date">{dateOnly(k.installed_at)}</span>
      </div>
      <p className="f3-sub">
        {originName(k.origin)} · {k.capability_count} 能力 · {k.os}/{k.arch}
      </p>
      <p className="f3-mono f3-kcard-path" title={k.core_path}>
        {k.core_path}
      </p>
      <p className="f3-note">{k.is_default ? '新实例将继承此版本' : used.length > 0 ? `${used.length} 个实例使用：${used.join('、')}` : '暂无实例使用'}</p>
      {confirming ? (
        <div className="f3-confirm-row">
          <span>确定卸载 {k.version}？目录将被删除，不可恢复。</span>
          <button type="button" className="f3-btn" disabled={busy} onClick={onCancelUninstall}>
            取消
          </button>
          <button type="button" className="f3-btn f3-btn-danger" disabled={busy} onClick={onUninstall}>
            {running('uninstall') ? '卸载中…' : '确认卸载'}
          </button>
        </div>
      ) : (
        <div className="f3-actions">
          <button type="button" className="f3-btn" disabled={busy} onClick={onVerify}>
            {running('verify') ? '校验中…' : '校验'}
          </button>
          {!k.is_default ? (
            <button type="button" className="f3-btn" disabled={busy} title="新建实例将默认使用这个版本" onClick={onDefault}>
              {running('default') ? '切换中…' : '设为默认'}
            </button>
          ) : null}
          {k.origin !== 'bundled' ? (
            <button type="button" className="f3-btn f3-btn-danger" disabled={busy || un.blocked} title={un.title} onClick={onAskUninstall}>
              {running('uninstall') ? '卸载中…' : '卸载'}
            </button>
          ) : null}
        </div>
      )}
    </article>
  );
}

export function KernelCenter({ open, onClose, notify }) {
  const { installed, remote, loadInstalled, loadRemote } = useKernelLists();
  const [verify, setVerify] = useState(null);
  const [confirm, setConfirm] = useState(null);
  const [action, setAction] = useState(null);
  const [form, setForm] = useState({ version: '2.6.4', core: '', cli: '' });
  const [progress, setProgress] = useState(null);
  const [downloading, setDownloading] = useState(null);
  const [speed, setSpeed] = useState(0);
  const speedRef = useRef({ speed: 0, prev: null });
  const timerRef = useRef(null);
  const closeRef = useRef(null);

  const clearProgress = useCallback(() => {
    window.clearTimeout(timerRef.current);
    timerRef.current = null;
    speedRef.current = { speed: 0, prev: null };
    setSpeed(0);
    setProgress(null);
  }, []);

  const loadBoth = useCallback((force = false) => Promise.all([loadInstalled(), loadRemote(force)]), [loadInstalled, loadRemote]);

  useEffect(() => {
    if (!open) return undefined;
    setVerify(null);
    setConfirm(null);
    clearProgress();
    loadBoth();
    const end = subscribe(
      (b) => b.onKernelProgress,
      (event) => {
        if (!event) return;
        speedRef.current = nextSpeed(speedRef.current, event, Date.now());
        setSpeed(speedRef.current.speed);
        setProgress(event);
        window.clearTimeout(timerRef.current);
        timerRef.current = window.setTimeout(() => {
          timerRef.current = null;
          speedRef.current = { speed: 0, prev: speedRef.current.prev };
          setSpeed(0);
          setProgress(null);
        }, CLEAR_MS);
      },
    );
    return () => {
      end();
      window.clearTimeout(timerRef.current);
      timerRef.current = null;
    };
  }, [open, loadBoth, clearProgress]);

  const busy = action !== null;
  const listLoading = installed.loading || remote.loading;

  const run = async (next, work) => {
    setAction(next);
    try {
      await work();
    } catch (err) {
      notify(formatError(err), 'error');
    } finally {
      setAction(null);
    }
  };

  const onVerify = (version) =>
    run({ kind: 'verify', version }, async () => {
      setVerify(null);
      setVerify(await api.verifyKernel(version));
    });
  const onDefault = (version) =>
    run({ kind: 'default', version }, async () => {
      await api.setDefaultKernel(version);
      await loadInstalled();
      notify(`已把 ${version} 设为默认内核`, 'success');
    });
  const onUninstall = (version) =>
    run({ kind: 'uninstall', version }, async () => {
      setConfirm(null);
      setVerify(null);
      await api.uninstallKernel(version);
      await loadInstalled();
      notify(`已卸载 ${version}`, 'success');
    });
  const onDownload = (version) =>
    run({ kind: 'download', version }, async () => {
      clearProgress();
      setDownloading(version);
      try {
        const res = await api.downloadKernel({ version });
        await loadInstalled();
        notify(`已下载并安装 ${res?.version ?? version}`, 'success');
      } finally {
        clearProgress();
      }
    });
  const importFields = { version: form.version.trim(), corePath: form.core.trim(), cliPath: form.cli.trim() };
  const importReady = importFields.version !== '' && importFields.corePath !== '' && importFields.cliPath !== '';
  const onImport = () => {
    if (!importReady) return;
    run({ kind: 'import' }, async () => {
      const res = await api.importKernel(importFields);
      await loadInstalled();
      notify(`已导入 ${res?.version ?? importFields.version}`, 'success');
    });
  };

  const rows = installed.rows;
  const installedVersions = new Set(rows.map((k) => k.version));
  const fill = barFill(progress);

  return (
    <Modal open={open} onClose={onClose} layer="sheet" className="f3-workspace f3-kernels" labelledBy="f3-kernel-title" initialFocusRef={closeRef}>
      <WorkspaceHead
        eyebrow={<><BrandMark size={16} />内核</>}
        titleId="f3-kernel-title"
        title="内核中心"
        sub={`${rows.length} 个版本 · 默认 ${defaultVersion(rows)}`}
        closeLabel="关闭内核中心"
        closeRef={closeRef}
        onClose={onClose}
      >
        <button type="button" className="f3-btn" disabled={busy || listLoading} onClick={() => loadBoth(true)}>
          {listLoading ? '刷新中…' : '刷新'}
        </button>
      </WorkspaceHead>
      <div className="f3-ws-body">
        <div className="f3-stats">
          <div className="f3-stat">
            <strong>{rows.length}</strong>
            <span>已安装版本</span>
          </div>
          <div className="f3-stat">
            <strong className="f3-mono">{defaultVersion(rows)}</strong>
            <span>默认内核</span>
          </div>
          <div className="f3-stat">
            <strong>{remote.rows.length}</strong>
            <span>在线可下载</span>
          </div>
          <div className="f3-stat">
            <strong>{referenceCount(rows)}</strong>
            <span>实例引用</span>
          </div>
        </div>

        <section className="f3-section">
          <SectionHead title="已安装内核" note="默认内核供新实例继承；实例级内核在「编辑配置」里选择。" />
          {installed.error ? <p className="f3-callout is-error">{installed.error}</p> : null}
          {verify ? (
            <p className={`f3-callout ${verify.ok ? 'is-ok' : 'is-error'}`} data-testid="verify-result">
              {verify.ok ? '校验通过' : '校验失败'} {verify.version} · core {verify.core_ok ? '一致' : '不一致'} · cli {verify.cli_ok ? '一致' : '不一致'}
            </p>
          ) : null}
          {rows.length === 0 ? (
            <p className="f3-note">{installed.loading ? '正在读取内核…' : NO_KERNEL_HINT}</p>
          ) : (
            <div className="f3-kgrid">
              {rows.map((k) => (
                <KernelCard
                  key={k.version}
                  k={k}
                  action={action}
                  busy={busy}
                  confirming={confirm === k.version}
                  onVerify={() => onVerify(k.version)}
                  onDefault={() => onDefault(k.version)}
                  onAskUninstall={() => setConfirm(k.version)}
                  onCancelUninstall={() => setConfirm(null)}
                  onUninstall={() => onUninstall(k.version)}
                />
              ))}
            </div>
          )}
        </section>

        <section className="f3-section">
          <SectionHead title="在线下载" note="从 EasyTier Releases 拉取；已安装的版本可以重新下载覆盖。">
            <button type="button" className="f3-btn" disabled={remote.loading || busy} onClick={() => loadRemote(true)}>
              {remote.loading ? '刷新中…' : '刷新列表'}
            </button>
          </SectionHead>
          {progress ? (
            <div className="f3-progress" data-testid="download-progress">
              <div className="f3-progress-line">
                <span>
                  {downloading || '内核'} · {progress.stage}
                </span>
                {progress.total > 0 ? (
                  <span className="f3-mono">
                    {formatBytes(progress.downloaded)} / {formatBytes(progress.total)}
                    {speed > 0 ? ` · ${formatBytes(speed)}/s` : ''}
                  </span>
                ) : null}
              </div>
              <div className="f3-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(fill)}>
                <span style={{ width: `${fill}%` }} />
              </div>
              {progress.percent > 0 ? <span className="f3-progress-pct">{Number(progress.percent).toFixed(1)}%</span> : null}
            </div>
          ) : null}
          {remote.error ? <p className="f3-callout is-warning">{remote.error}</p> : null}
          {remote.error ? null : remote.rows.length === 0 ? (
            <p className="f3-note">{remote.loading ? '正在拉取 EasyTier Releases…' : '暂无可用版本。'}</p>
          ) : (
            <ul className="f3-remote">
              {remote.rows.map((r) => {
                const has = installedVersions.has(r.version);
                const mine = action?.kind === 'download' && action.version === r.version;
                return (
                  <li key={r.version} data-version={r.version}>
                    <div className="f3-remote-main">
                      <strong className="f3-mono">{r.version}</strong>
                      <span className={`f3-pill ${r.channel === 'stable' ? 'is-teal' : 'is-warning'}`}>{channelName(r.channel)}</span>
                      {has ? <span className="f3-pill">已安装</span> : null}
                      {!has && r.channel === 'stable' ? <span className="f3-pill is-accent">可安装</span> : null}
                    </div>
                    <span className="f3-note">
                      {dateOnly(r.published_at)} · {formatBytes(r.asset_size)}
                    </span>
                    <span className="f3-mono f3-remote-asset" title={r.asset_name}>
                      {r.asset_name}
                    </span>
                    <button type="button" className="f3-btn" disabled={busy} onClick={() => onDownload(r.version)}>
                      {mine ? '下载中…' : has ? '重新下载' : '下载'}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>

        <section className="f3-section">
          <SectionHead title="本地导入" note="填 core-cli 的绝对路径；暂不提供文件选择器。" />
          <form
            className="f3-import"
            onSubmit={(e) => {
              e.preventDefault();
              onImport();
            }}
          >
            {[
              ['version', '版本号 *', '2.6.4'],
              ['core', 'core 可执行文件 *', CORE_EXAMPLE_PATH],
              ['cli', 'cli 可执行文件 *', CLI_EXAMPLE_PATH],
            ].map(([key, label, placeholder]) => (
              <label key={key} className="f3-field-row">
                <span className="f3-label">{label}</span>
                <input className="f3-input f3-mono" placeholder={placeholder} value={form[key]} disabled={busy} onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))} />
              </label>
            ))}
            <button type="submit" className="f3-btn f3-btn-primary" disabled={busy || !importReady}>
              {action?.kind === 'import' ? '导入中…' : '导入'}
            </button>
          </form>
        </section>
      </div>
    </Modal>
  );
}
