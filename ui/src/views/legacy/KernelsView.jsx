// Installed kernel versions as cards, the online release list with a live download
// bar, and the import of a kernel from two local program files.
import { useCallback, useEffect, useRef, useState } from 'react';
import { CLI_EXAMPLE_PATH, CLI_PROGRAM, CORE_EXAMPLE_PATH, CORE_PROGRAM, NO_KERNEL_HINT, api, formatError, subscribe } from '../../theme/index.js';
import { barPercent, dateText, nextSpeed, sizeText, usedByText } from './kernelModel.js';
import { Field } from './BookParts.jsx';
import { releaseList } from '../../theme/releaseList.js';
import { channelName, originName } from '../../theme/kernelNames.js';

export function KernelsView({ onChanged = () => {} }) {
  const [installed, setInstalled] = useState([]);
  const [remote, setRemote] = useState([]);
  const [remoteError, setRemoteError] = useState('');
  const [loadingRemote, setLoadingRemote] = useState(false);
  const [fields, setFields] = useState({ version: '2.6.4', core: '', cli: '' });
  const [busy, setBusy] = useState(false);
  const [busyVersion, setBusyVersion] = useState(null);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [verify, setVerify] = useState(null);
  const [confirming, setConfirming] = useState(null);
  const [progress, setProgress] = useState(null);
  const [speed, setSpeed] = useState(0);
  const [lastDownload, setLastDownload] = useState(null);
  const speedState = useRef({ speed: 0, prevAt: null, prevBytes: 0 });
  const alive = useRef(true);

  const loadInstalled = useCallback(
    () =>
      api.kernels().then(
        (l) => alive.current && setInstalled(Array.isArray(l) ? l : []),
        (err) => alive.current && setError(formatError(err)),
      ),
    [],
  );
  // The kept answer shows at once; the list never holds up the rest of the page.
  const loadRemote = useCallback((force = false) => {
    if (force || !releaseList.kept()) {
      setLoadingRemote(true);
      setRemoteError('');
    }
    return releaseList.load({ force }).then((answer) => {
      if (!alive.current) return;
      setRemote(answer.rows ?? []);
      setRemoteError(answer.error ? formatError(answer.error) : '');
      setLoadingRemote(false);
    });
  }, []);

  useEffect(() => {
    alive.current = true;
    loadInstalled();
    loadRemote();
    const unsubscribe = subscribe(
      (b) => b.onKernelProgress,
      (payload) => {
        if (!alive.current || !payload) return;
        speedState.current = nextSpeed(speedState.current, payload, Date.now());
        setSpeed(speedState.current.speed);
        setProgress(payload);
      },
    );
    return () => {
      alive.current = false;
      unsubscribe();
    };
  }, [loadInstalled, loadRemote]);

  const run = async (version, work) => {
    setBusy(true);
    setBusyVersion(version);
    setError('');
    setInfo('');
    try {
      await work();
    } catch (err) {
      if (alive.current) setError(formatError(err));
    } finally {
      if (alive.current) {
        setBusy(false);
        setBusyVersion(null);
      }
    }
  };

  const doVerify = (v) =>
    run(v, async () => {
      setVerify(null);
      setVerify(await api.verifyKernel(v));
    });
  const setDefault = (v) =>
    run(v, async () => {
      await api.setDefaultKernel(v);
      setInfo(`已把 ${v} 设为默认内核，新建实例将使用它`);
      await loadInstalled();
      onChanged();
    });
  const uninstall = (v) =>
    run(v, async () => {
      await api.uninstallKernel(v);
      setConfirming(null);
      setInfo(`已卸载 ${v}`);
      await loadInstalled();
      onChanged();
    });
  const download = (v) =>
    run(v, async () => {
      setVerify(null);
      setProgress(null);
      setLastDownload(v);
      try {
        const k = await api.downloadKernel({ version: v });
        setInfo(`已下载并安装 ${k?.version ?? v}（${k?.capability_count ?? 0} 项能力）`);
        await loadInstalled();
        onChanged();
      } finally {
        if (alive.current) setProgress(null);
      }
    });
  const doImport = () =>
    run(null, async () => {
      setVerify(null);
      const k = await api.importKernel({ version: fields.version.trim(), corePath: fields.core.trim(), cliPath: fields.cli.trim() });
      setInfo(`已导入 ${k?.version ?? fields.version.trim()}（${k?.capability_count ?? 0} 项能力）`);
      await loadInstalled();
      onChanged();
    });

  const canImport = !busy && fields.version.trim() && fields.core.trim() && fields.cli.trim();
  const installedVersions = new Set(installed.map((k) => k.version));

  return (
    <div className="kernels">
      {error ? <div className="banner banner-error">{error}</div> : null}
      {info ? <div className="banner banner-info">{info}</div> : null}
      {verify ? (
        verify.ok ? (
          <div className="banner banner-info">{verify.version} 校验通过（core/cli 摘要与清单一致）</div>
        ) : (
          <div className="banner banner-error">
            {verify.version} 校验失败（core_ok={String(verify.core_ok)} cli_ok={String(verify.cli_ok)}）
          </div>
        )
      ) : null}

      <section className="panel">
        <div className="panel-head">
          <h3>已安装内核</h3>
          <span className="dim">{installed.length} 个版本</span>
          <span className="dim small">实例在「编辑实例 → 内核版本」里选择；默认内核供新实例继承</span>
        </div>
        {installed.length === 0 ? (
          <div className="dim">{NO_KERNEL_HINT}</div>
        ) : (
          <div className="kcard-grid">
            {installed.map((k) => {
              const used = usedByText(k);
              const thisBusy = busyVersion === k.version;
              return (
                <div key={k.version} className={`kcard${k.is_default ? ' is-default' : ''}`} data-version={k.version}>
                  <div className="kcard-head">
                    <span className="kcard-version mono">{k.version}</span>
                    {k.is_stable ? <span className="tag tag-ok">{channelName('stable')}</span> : <span className="tag tag-warn">{channelName(k.channel)}</span>}
                    {k.is_default ? <span className="tag tag-accent">默认</span> : null}
                    {k.modified ? <span className="tag tag-warn">已改动</span> : null}
                    <span className="kcard-date dim small">{dateText(k.installed_at)} 安装</span>
                  </div>
                  <div className="dim small">
                    {originName(k.origin)} · {k.capability_count} 能力 · {k.os}/{k.arch}
                  </div>
                  <div className="kcard-path mono small" title={k.core_path}>
                    {k.core_path}
                  </div>
                  <div className="small">
                    {k.is_default ? '新实例将继承此版本' : k.used_by?.length ? `${k.used_by.length} 个实例使用：${k.used_by.join('、')}` : '暂无实例使用'}
                  </div>
                  {confirming === k.version ? (
                    <div className="confirm-row">
                      <span>确定卸载 {k.version}？目录将被删除，不可恢复。</span>
                      <button type="button" className="btn btn-sm" disabled={busy} onClick={() => setConfirming(null)}>
                        取消
                      </button>
                      <button type="button" className="btn btn-sm btn-danger" disabled={busy} onClick={() => uninstall(k.version)}>
                        {thisBusy ? '卸载中…' : '确认卸载'}
                      </button>
                    </div>
                  ) : (
                    <div className="kcard-actions">
                      <button type="button" className="btn btn-sm" disabled={busy} onClick={() => doVerify(k.version)}>
                        {thisBusy ? '校验中…' : '校验'}
                      </button>
                      {k.is_default ? null : (
                        <button type="button" className="btn btn-sm" title="新建实例将默认使用这个版本" disabled={busy} onClick={() => setDefault(k.version)}>
                          设为默认
                        </button>
                      )}
                      {k.origin === 'bundled' ? null : (
                        <button
                          type="button"
                          className="btn btn-sm btn-danger"
                          disabled={busy || k.is_default || Boolean(used)}
                          title={k.is_default ? '默认内核不可卸载，先把默认切到其它版本' : (used ?? '删除该版本目录（不可恢复）')}
                          onClick={() => setConfirming(k.version)}
                        >
                          卸载
                        </button>
                      )}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
        )}
      </section>

      <section className="panel">
        <div className="panel-head">
          <h3>在线下载</h3>
          <span className="grow" />
          <button type="button" className="btn btn-sm" disabled={loadingRemote} onClick={() => loadRemote(true)}>
            {loadingRemote ? '刷新中…' : '刷新列表'}
          </button>
        </div>
        {progress ? (
          <div className="progress">
            <div className="progress-head">
              <span>
                {[busyVersion ?? lastDownload, progress.stage].filter(Boolean).join(' · ')}
              </span>
              <span className="mono small">
                {progress.total > 0 ? `${sizeText(progress.downloaded)} / ${sizeText(progress.total)}` : ''}
                {speed > 0 ? ` · ${sizeText(speed)}/s` : ''}
              </span>
            </div>
            <div className="bar" role="progressbar" aria-valuenow={Math.round(barPercent(progress))} aria-valuemin={0} aria-valuemax={100}>
              <div className="bar-fill" style={{ width: `${barPercent(progress)}%` }} />
            </div>
            {progress.percent > 0 ? <div className="dim small">{progress.percent.toFixed(1)}%</div> : null}
          </div>
        ) : null}
        {remoteError ? (
          <div className="banner banner-error">{remoteError}</div>
        ) : loadingRemote && remote.length === 0 ? (
          <div className="dim">正在拉取 EasyTier Releases…</div>
        ) : remote.length === 0 ? (
          <div className="dim">暂无可用版本。</div>
        ) : (
          <div className="remote-list">
            {remote.map((r) => {
              const has = installedVersions.has(r.version);
              return (
                <div key={r.version} className="remote-row" data-version={r.version}>
                  <span className="mono remote-version">{r.version}</span>
                  {r.channel === 'stable' ? <span className="tag tag-ok">{channelName('stable')}</span> : <span className="tag tag-warn">{channelName(r.channel)}</span>}
                  {has ? <span className="tag">已安装</span> : r.channel === 'stable' ? <span className="tag tone-ok">可安装</span> : null}
                  <span className="dim small">
                    {dateText(r.published_at)} · {sizeText(r.asset_size)}
                  </span>
                  <span className="dim small mono remote-asset">{r.asset_name}</span>
                  <button type="button" className="btn btn-sm" disabled={busy} onClick={() => download(r.version)}>
                    {busyVersion === r.version && busy ? '下载中…' : has ? '重新下载' : '下载'}
                  </button>
                </div>
              );
            })}
          </div>
        )}
      </section>

      <section className="panel">
        <div className="panel-head">
          <h3>本地导入</h3>
        </div>
        <div className="form-grid import-grid">
          <Field label="版本号 *">
            <input className="mono" placeholder="2.6.4" value={fields.version} onChange={(e) => setFields({ ...fields, version: e.target.value })} />
          </Field>
          <Field label={`${CORE_PROGRAM} 路径 *`}>
            <input className="mono" placeholder={CORE_EXAMPLE_PATH} value={fields.core} onChange={(e) => setFields({ ...fields, core: e.target.value })} />
          </Field>
          <Field label={`${CLI_PROGRAM} 路径 *`}>
            <input className="mono" placeholder={CLI_EXAMPLE_PATH} value={fields.cli} onChange={(e) => setFields({ ...fields, cli: e.target.value })} />
          </Field>
        </div>
        <button type="button" className="btn btn-primary" disabled={!canImport} onClick={doImport}>
          {busy && busyVersion === null ? '导入中…' : '导入'}
        </button>
      </section>
    </div>
  );
}
