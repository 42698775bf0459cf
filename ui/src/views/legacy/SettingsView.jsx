// Application settings as a working copy saved in one step, plus theme, updates,
// diagnostics and facts about the environment.
import { useEffect, useState } from 'react';
import { api, checkForUpdate, describeUpdateError, errorCode, formatError, installUpdate, isUpdaterEnabled, openReleasesPage } from '../../theme/index.js';
import { clockHM } from './shellModel.js';
import { changedSettings, isChanged, kilobytes, parseRetainDays, secretStrengthLabel, userAgentFacts } from './settingsModel.js';

function Switch({ checked, onChange, label }) {
  return (
    <label className="switch">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} aria-label={label} />
      <span className="switch-track" aria-hidden="true" />
    </label>
  );
}

function Row({ title, help, children }) {
  return (
    <div className="set-row">
      <div className="set-text">
        <div className="set-title">{title}</div>
        {help ? <div className="dim">{help}</div> : null}
      </div>
      <div className="set-ctl">{children}</div>
    </div>
  );
}

function UpdateCard({ card, appVersion, checking, onInstall }) {
  if (!card) return null;
  const current = `当前 v${appVersion} · ${card.time} 检查`;
  const forms = {
    found: ['↑', `发现新版本 v${card.version}`, current],
    latest: ['✓', '已是最新版本', current],
    installed: ['⟳', `v${card.version ?? ''} 已下载安装`, '关掉 Quorbel 再打开，就是新版本了'],
    error: ['!', '检查更新失败', `${card.text} · ${card.time}`],
  };
  const [mark, title, line] = forms[card.kind];
  return (
    <div className={`upd-card is-${card.kind}`} role="status">
      <span className="upd-mark" aria-hidden="true">
        {mark}
      </span>
      <div className="upd-body">
        <div className="upd-title">{title}</div>
        <div className="dim">{line}</div>
        {card.kind === 'found' && card.notes ? <div className="upd-notes">{card.notes}</div> : null}
        {card.kind === 'error' && card.detail ? (
          <details className="upd-tech">
            <summary>技术细节</summary>
            <code className="mono">{card.detail}</code>
          </details>
        ) : null}
        {card.kind === 'found' ? (
          <button type="button" className="btn btn-primary btn-sm" disabled={checking} onClick={onInstall}>
            {checking ? '正在下载…' : `立即更新到 v${card.version}`}
          </button>
        ) : null}
      </div>
    </div>
  );
}

export function SettingsView({ shell }) {
  const { system, knownUpdate, theme } = shell;
  const [saved, setSaved] = useState(null);
  const [work, setWork] = useState(null);
  const [message, setMessage] = useState(null);
  const [saving, setSaving] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exported, setExported] = useState(null);
  const [gate, setGate] = useState(false);
  const [checking, setChecking] = useState(false);
  const [card, setCard] = useState(() => (knownUpdate ? { kind: 'found', ...knownUpdate } : null));
  const [dayText, setDayText] = useState('');

  useEffect(() => {
    let live = true;
    api.settings().then(
      (s) => {
        if (!live) return;
        setSaved(s);
        setWork(s);
        setDayText(String(s.log_retain_days));
      },
      (err) => live && setMessage({ kind: 'err', text: formatError(err) }),
    );
    isUpdaterEnabled().then(
      (on) => live && setGate(on === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const edit = (patch) => {
    setWork((w) => ({ ...w, ...patch }));
    setMessage(null);
  };

  const save = async () => {
    setSaving(true);
    try {
      const next = await api.updateSettings(changedSettings(saved, work));
      setSaved(next);
      setWork(next);
      setDayText(String(next.log_retain_days));
      setMessage({ kind: 'ok', text: '设置已保存' });
    } catch (err) {
      if (errorCode(err) === 'B1007') setWork((w) => ({ ...w, auto_start: saved.auto_start }));
      setMessage({ kind: 'err', text: formatError(err) });
    } finally {
      setSaving(false);
    }
  };

  const check = async () => {
    setChecking(true);
    try {
      const found = await checkForUpdate();
      const time = clockHM(Date.now());
      setCard(found ? { kind: 'found', version: found.version, notes: found.notes, time } : { kind: 'latest', time });
    } catch (err) {
      setCard({ kind: 'error', ...describeUpdateError(err), time: clockHM(Date.now()) });
    } finally {
      setChecking(false);
    }
  };

  const install = async () => {
    setChecking(true);
    try {
      const res = await installUpdate(card.version);
      const time = clockHM(Date.now());
      if (res.installed) setCard({ kind: 'installed', version: card.version, time });
      else if (res.update) setCard({ kind: 'found', version: res.update.version, notes: res.update.notes, time });
      else setCard({ kind: 'latest', time });
    } catch (err) {
      setCard({ kind: 'error', ...describeUpdateError(err), time: clockHM(Date.now()) });
    } finally {
      setChecking(false);
    }
  };

  const exportPackage = async () => {
    setExporting(true);
    try {
      setExported(await api.exportDiagnostics());
    } catch (err) {
      setMessage({ kind: 'err', text: formatError(err) });
    } finally {
      setExporting(false);
    }
  };

  const banner = message ? <div className={`banner ${message.kind === 'ok' ? 'banner-info' : 'banner-error'}`}>{message.text}</div> : null;
  if (!work) {
    return <div className="settings">{banner ?? <div className="panel">正在读取设置…</div>}</div>;
  }
  const changed = isChanged(saved, work);
  const ua = userAgentFacts(navigator.userAgent);
  return (
    <div className="settings">
      <div className="settings-head">
        <span className="dim">这些开关会立即影响 Quorbel 下一次启动或后台行为。</span>
        <button type="button" className="btn btn-primary" disabled={!changed || saving} onClick={save}>
          {saving ? '保存中…' : changed ? '保存设置' : '已保存'}
        </button>
      </div>
      {banner}
      <section className="panel set-section">
        <h2>外观</h2>
        <Row title="明暗主题" help="只影响本机界面，不改动内核与网络行为。跟随系统时会随系统的深色模式自动切换。">
          <div className="seg" role="group" aria-label="明暗主题">
            {[
              ['system', '跟随系统'],
              ['light', '浅色'],
              ['dark', '深色'],
            ].map(([id, label]) => (
              <button key={id} type="button" className={`seg-btn${theme.pref === id ? ' is-on' : ''}`} aria-pressed={theme.pref === id} onClick={() => theme.setPref(id)}>
                {label}
              </button>
            ))}
          </div>
        </Row>
      </section>
      <section className="panel set-section">
        <h2>启动与恢复</h2>
        <Row title="开机时自动启动 Quorbel" help="登录系统后自动打开；实例是否随之启动由下一项决定。">
          <Switch label="开机时自动启动 Quorbel" checked={Boolean(work.auto_start)} onChange={(v) => edit({ auto_start: v })} />
        </Row>
        <Row title="启动 Quorbel 时恢复上次运行的实例" help="退出前记下正在运行的实例，下次打开时自动拉起；失败会留在列表里提示。">
          <Switch label="启动 Quorbel 时恢复上次运行的实例" checked={Boolean(work.resume_on_launch)} onChange={(v) => edit({ resume_on_launch: v })} />
        </Row>
      </section>
      <section className="panel set-section">
        <h2>日志</h2>
        <Row title="保留最近几天的内核日志" help="超过天数的 core-*.log 会在启动时清理；最少保留 1 天。">
          <input
            className="day-field"
            inputMode="numeric"
            aria-label="保留天数"
            value={dayText}
            onChange={(e) => {
              const digits = e.target.value.replace(/\D/g, '');
              setDayText(digits);
              edit({ log_retain_days: parseRetainDays(digits) });
            }}
            onBlur={() => setDayText(String(work.log_retain_days))}
          />
          <span>天</span>
        </Row>
        <p className="dim small">只清理 Quorbel 自己生成的日志；手工放进数据目录的文件不会被删除。</p>
      </section>
      <section className="panel set-section">
        <h2>更新</h2>
        <Row title={`当前版本 v${work.app_version}`} help="同时查询 GitHub 与 Gitee 的更新清单，哪边新版用哪边。">
          {gate ? (
            <button type="button" className="btn" disabled={checking} onClick={check}>
              {checking ? '检查中…' : '检查更新'}
            </button>
          ) : null}
          <button type="button" className="btn" onClick={() => openReleasesPage().catch(() => {})}>
            打开发布页
          </button>
        </Row>
        <UpdateCard card={card} appVersion={work.app_version} checking={checking} onInstall={install} />
      </section>
      <section className="panel set-section">
        <h2>诊断</h2>
        <Row title="导出诊断包" help="配置摘要、实例状态、最近事件与日志尾部，打包成 zip；不含任何密钥。">
          <button type="button" className="btn" onClick={() => api.openLogsDir().catch(() => {})}>
            打开应用日志
          </button>
          <button type="button" className="btn" onClick={() => api.openDiagnosticsDir().catch(() => {})}>
            打开文件夹
          </button>
          <button type="button" className="btn btn-primary" disabled={exporting} onClick={exportPackage}>
            {exporting ? '导出中…' : '导出诊断包'}
          </button>
        </Row>
        {exported ? (
          <p className="export-result">
            <span className="mono">{exported.path}</span>（{exported.files} 个文件，{kilobytes(exported.bytes)} KB）
          </p>
        ) : null}
      </section>
      <section className="panel set-section">
        <h2>环境信息</h2>
        <dl className="kv">
          <dt>数据目录</dt>
          <dd className="mono">{work.base_dir}</dd>
          <dt>应用版本</dt>
          <dd>v{work.app_version}</dd>
          <dt>平台</dt>
          <dd>{work.platform}</dd>
          <dt>系统版本</dt>
          <dd>{ua.system}</dd>
          <dt>WebEngine 内核</dt>
          <dd>{ua.engine}</dd>
          <dt>默认内核</dt>
          <dd>{work.default_kernel_version || '未设置'}</dd>
          <dt>密钥保护</dt>
          <dd>{secretStrengthLabel(system?.secret_strength)}</dd>
          <dt>管理员权限</dt>
          <dd>{system?.elevated ? '已提权（可创建 TUN）' : '普通权限（TUN 需提权）'}</dd>
        </dl>
      </section>
    </div>
  );
}
