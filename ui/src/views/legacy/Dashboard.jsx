// The legacy dashboard: figures, the attention list, one card per instance, a rail
// of networks and the recent events, all read from the polled summary.
import { useEffect, useMemo, useRef, useState } from 'react';
import { CLI_PROGRAM, CORE_PROGRAM, api, formatAgo, formatError, formatLatency, formatRate } from '../../theme/index.js';
import { Trace } from './Trace.jsx';
import { EventPanel } from './EventPanel.jsx';
import { NetworkNoteDialog } from './NetworkNoteDialog.jsx';
import {
  applyFilter,
  attentionItems,
  directShare,
  figuresOf,
  freshness,
  hasTraffic,
  quietText,
  latencyTone,
  latencyVerdict,
  rowsOfNetwork,
  sortRows,
} from './dashboardModel.js';
import { InstanceCard } from './InstanceCard.jsx';
import { addressText } from '../../theme/instanceAddress.js';

// The clock the cards' ages and the freshness stamp read. It draws the page again only when
// one of the texts `textsAt(time)` names would read differently, and stands still while the
// window is hidden, so a still dashboard is not drawn again every second.
function useNow(periodMs, textsAt) {
  const [now, setNow] = useState(() => Date.now());
  const texts = useRef(textsAt);
  texts.current = textsAt;
  const shown = useRef(now);
  shown.current = now;
  useEffect(() => {
    const tick = () => {
      if (document.visibilityState === 'hidden') return;
      const t = Date.now();
      if (texts.current(t) !== texts.current(shown.current)) setNow(t);
    };
    const t = window.setInterval(tick, periodMs);
    document.addEventListener('visibilitychange', tick);
    return () => {
      window.clearInterval(t);
      document.removeEventListener('visibilitychange', tick);
    };
  }, [periodMs]);
  return now;
}

function EmptyState({ system, installed, ops, error }) {
  const kernels = installed === null ? null : installed.length;
  return (
    <div className="dash-empty">
      {error ? <div className="banner banner-error">刷新失败：{formatError(error)}</div> : null}
      <div className="panel empty-hero">
        <h2>把不同地方的设备接进同一个网络</h2>
        <p className="dim">三步就能组网。先在内核中心下载或导入一个 EasyTier 内核，再新建实例并启动。</p>
        <ol className="steps">
          <li className={kernels > 0 ? 'is-done' : ''}>
            <div className="step-title">{kernels > 0 ? <span className="step-check">✓</span> : null}内核就绪</div>
            <div className="dim">
              {kernels === null ? '检查中…' : kernels > 0 ? `已就绪：${kernels} 个版本` : `未检测到内核：点右侧到内核中心在线下载，或导入 ${CORE_PROGRAM} / ${CLI_PROGRAM}`}
            </div>
            {kernels !== null ? (
              <button type="button" className="btn btn-sm" onClick={ops.openKernels}>
                {kernels > 0 ? '管理' : '去导入'}
              </button>
            ) : null}
          </li>
          <li>
            <div className="step-title">新建实例</div>
            <div className="dim">一个实例 = 网络里的一台设备，填密钥和服务器地址即可</div>
            <button type="button" className="btn btn-primary btn-sm" onClick={ops.newInstance}>
              新建实例
            </button>
          </li>
          <li>
            <div className="step-title">启动组网</div>
            <div className="dim">TUN 组网需要管理员权限；仅中转节点不需要</div>
          </li>
        </ol>
        {system?.elevated ? null : <p className="note">当前未提权：可以先用「仅中转」验证连通性，再以管理员身份重启创建虚拟网卡。</p>}
      </div>
    </div>
  );
}

function NetworkRail({ networks, selectedKey, onPick, figures }) {
  return (
    <aside className="net-rail">
      <div className="net-rail-head">网络</div>
      <button type="button" className={`net-item${selectedKey === 'all' ? ' is-on' : ''}`} title="不筛选，显示全部实例" onClick={() => onPick('all')}>
        <span className="net-name">全部</span>
        <span className="net-count">
          {figures.running}/{figures.instances}
        </span>
      </button>
      {networks.map((n) => (
        <button
          key={n.key}
          type="button"
          className={`net-item${selectedKey === n.key ? ' is-on' : ''}`}
          title={`${n.name}：${n.total} 个实例，${n.running} 个运行中`}
          onClick={() => onPick(selectedKey === n.key ? 'all' : n.key)}
        >
          <span className={`net-dot${n.running > 0 ? ' is-lit' : ''}`} aria-hidden="true" />
          <span className="net-name">{n.name}</span>
          <span className="net-count">
            {n.running}/{n.total}
          </span>
        </button>
      ))}
    </aside>
  );
}

function Kpi({ label, value, suffix, tone, foot, title, button, pressed, onClick }) {
  const body = (
    <>
      <div className="kpi-label">{label}</div>
      <div className={`kpi-value${tone ? ` tone-${tone}` : ''}`}>
        <span className="kpi-num">{value}</span>
        {suffix ? <span className="kpi-suffix">{suffix}</span> : null}
      </div>
      <div className="kpi-foot">{foot}</div>
    </>
  );
  return button ? (
    <button type="button" className="kpi kpi-btn" title={title} aria-pressed={pressed} onClick={onClick}>
      {body}
    </button>
  ) : (
    <div className="kpi" title={title}>
      {body}
    </div>
  );
}

function KpiStrip({ figures, history, rows, filter, setFilter, anyRunning }) {
  const f = figures;
  const sum = (f.tx_bps ?? 0) + (f.rx_bps ?? 0);
  const share = directShare(f.online, f.p2p);
  const avg = f.avg_latency_ms;
  const traceText = anyRunning ? quietText(history, rows) : '无运行实例';
  const idle = f.instances - f.running;
  return (
    <div className="kpi-strip">
      <Kpi
        button
        label="运行中"
        value={f.running}
        suffix={`/${f.instances}`}
        tone={f.running > 0 ? 'ok' : ''}
        foot={idle === 0 ? '全部在运行' : `${idle} 个未运行`}
        title="点击只看运行中的实例"
        pressed={filter === 'running'}
        onClick={() => setFilter(filter === 'running' ? 'all' : 'running')}
      />
      <Kpi
        label="在线节点"
        value={f.online}
        suffix={f.unknown > 0 ? `· ${f.unknown} 未知` : ''}
        tone={f.online > 0 ? 'accent' : ''}
        foot={f.online === 0 ? '暂无远端节点' : `${f.p2p} 直连${share !== null ? `（${share}%）` : ''} · ${f.relay} 中转`}
        title="所有运行实例的远端节点之和（不含本机）；中转越多延迟通常越高"
      />
      <Kpi
        label="总吞吐"
        value={sum > 0 ? `≈ ${formatRate(sum)}` : '≈ 0 B/s'}
        tone={sum > 0 ? 'accent' : ''}
        foot={`↑${formatRate(f.tx_bps)} ↓${formatRate(f.rx_bps)}`}
        title="各实例瞬时速率之和。采样时刻不同，只能算近似值"
      />
      <Kpi
        label="平均延迟"
        value={formatLatency(avg)}
        suffix={f.online > 0 ? `· ${f.online} 加权` : ''}
        tone={latencyTone(avg)}
        foot={latencyVerdict(avg)}
        title="按各实例在线节点数加权，不是简单平均"
      />
      <div className="kpi kpi-trace">
        <Trace points={hasTraffic(history) ? history : []} emptyText={traceText} />
      </div>
    </div>
  );
}

const ACTION_LABELS = { restart: '重启', open: '查看', readdress: '改地址' };

function AttentionList({ items, ops }) {
  const [expanded, setExpanded] = useState(false);
  if (items.length === 0) return null;
  const shown = expanded ? items : items.slice(0, 3);
  return (
    <div className="attention">
      {shown.map((item) => (
        <div key={item.key} className={`attention-item is-${item.level}`}>
          <span className="attention-dot" aria-hidden="true" />
          <span className="attention-text" title={item.text}>
            {item.text}
          </span>
          {item.actions.map((a, i) => (
            <button
              key={a}
              type="button"
              className={`btn btn-sm${i === 0 && a === 'restart' && !item.plain ? ' btn-primary' : ''}`}
              onClick={() => (a === 'restart' ? ops.restart(item.id) : ops.openDetail(item.id))}
            >
              {ACTION_LABELS[a]}
            </button>
          ))}
        </div>
      ))}
      {!expanded && items.length > 3 ? (
        <button type="button" className="link-btn" onClick={() => setExpanded(true)}>
          还有 {items.length - 3} 条，展开
        </button>
      ) : null}
      {expanded && items.length > 3 ? (
        <button type="button" className="link-btn" onClick={() => setExpanded(false)}>
          收起
        </button>
      ) : null}
    </div>
  );
}

function FirstRunCard({ version, ops }) {
  return (
    <div className="panel first-run">
      <h2>三步把它跑起来</h2>
      <p className="dim">第一次用？照着下面走就行，都在这一个窗口里。</p>
      <ol className="steps">
        <li className={version ? 'is-done' : ''}>
          <div className="step-title">{version ? <span className="step-check">✓</span> : null}准备内核</div>
          {version ? (
            <div className="dim">已经就绪：EasyTier {version}</div>
          ) : (
            <>
              <div className="dim">还没有内核：在内核中心在线下载一个版本，或导入本机的 {CORE_PROGRAM} 与 {CLI_PROGRAM}。</div>
              <button type="button" className="btn btn-sm" onClick={ops.openKernels}>
                打开内核中心
              </button>
            </>
          )}
        </li>
        <li>
          <div className="step-title">建一张网络</div>
          <div className="dim">起个网络名、设个密钥。已经有别人的邀请链接就选「加入已有网络」。</div>
          <button type="button" className="btn btn-primary btn-sm" onClick={ops.newInstance}>
            新建实例
          </button>
        </li>
        <li>
          <div className="step-title">启动并分享</div>
          <div className="dim">点实例卡片上的「启动」；进网后点「分享」把二维码或链接发给对方。</div>
        </li>
      </ol>
    </div>
  );
}

export function Dashboard({ shell, data }) {
  const { system, kernels, kernelVersion, busyId, ops, filter, setFilter } = shell;
  const { view: summary, history, series, error, refresh } = data;
  // What reads the clock: the freshness stamp and the stopped cards' ages.
  const now = useNow(1000, (t) =>
    summary ? [freshness(summary, t).text, ...(summary.instances ?? []).filter((r) => r.state !== 'running').map((r) => formatAgo(r.last_event_at_ms, t))].join('|') : '',
  );
  const [selectedKey, setSelectedKey] = useState('all');
  const [networks, setNetworks] = useState([]);
  const [noteFor, setNoteFor] = useState(null);

  const generatedAt = summary?.generated_at_ms;
  useEffect(() => {
    if (generatedAt === undefined) return undefined;
    let live = true;
    api.networks().then(
      (list) => {
        if (!live || !Array.isArray(list)) return;
        // Asked again with every summary: the same list draws nothing.
        setNetworks((cur) => (JSON.stringify(cur) === JSON.stringify(list) ? cur : list));
        setSelectedKey((key) => (key === 'all' || list.some((n) => n.key === key) ? key : 'all'));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [generatedAt]);

  const allRows = summary?.instances ?? [];
  const network = selectedKey === 'all' ? null : (networks.find((n) => n.key === selectedKey) ?? null);
  const inNetwork = useMemo(() => sortRows(rowsOfNetwork(allRows, network)), [allRows, network]);
  const shown = useMemo(() => applyFilter(inNetwork, filter), [inNetwork, filter]);
  const items = useMemo(() => attentionItems(rowsOfNetwork(allRows, network)), [allRows, network]);

  if (!summary) {
    return <div className="panel dash-loading">{error ? `加载失败：${formatError(error)}` : '正在读取实例总览…'}</div>;
  }
  if (allRows.length === 0) return <EmptyState system={system} installed={kernels} ops={ops} error={error} />;

  const figures = network ? figuresOf(inNetwork) : (summary.totals ?? figuresOf(allRows));
  const focus = network ?? (networks.length === 1 ? networks[0] : null);
  const fresh = freshness(summary, now);
  const anyRunning = allRows.some((r) => r.state === 'running');

  return (
    <div className={`dash${networks.length > 0 ? ' has-rail' : ''}`}>
      {networks.length > 0 ? (
        <NetworkRail networks={networks} selectedKey={selectedKey} onPick={setSelectedKey} figures={figures} />
      ) : null}
      <div className="dash-main">
        {error ? <div className="banner banner-error">刷新失败：{formatError(error)}</div> : null}
        <KpiStrip figures={figures} history={history} rows={allRows} filter={filter} setFilter={setFilter} anyRunning={anyRunning} />
        <AttentionList items={items} ops={ops} />
        <div className="dash-head">
          <h2>{focus ? focus.name : '实例'}</h2>
          <span className="dash-count">
            {shown.length}/{inNetwork.length}
          </span>
          {focus ? (
            <>
              {focus.cidr ? (
                <span className="chip mono" title="网络档案里记录的规划网段（只在本机记录）">
                  {focus.cidr}
                </span>
              ) : null}
              {focus.note ? (
                <span className="dash-note" title={focus.note}>
                  {focus.note}
                </span>
              ) : null}
              <button type="button" className="link-btn" title="编辑这个网络的备注与规划网段" onClick={() => setNoteFor(focus)}>
                {focus.note || focus.cidr ? '编辑' : '加备注'}
              </button>
            </>
          ) : null}
          <div className="seg" role="group">
            {[
              ['all', '全部'],
              ['running', '运行中'],
              ['alert', '需处理'],
            ].map(([id, label]) => (
              <button
                key={id}
                type="button"
                className={`seg-btn${filter === id ? ' is-on' : ''}`}
                aria-pressed={filter === id}
                disabled={id === 'alert' && items.length === 0}
                onClick={() => setFilter(id)}
              >
                {label}
              </button>
            ))}
          </div>
          <span className={`fresh${fresh.warn ? ' is-warn' : ''}`} title={fresh.tooltip}>
            {fresh.text}
          </span>
        </div>
        {figures.instances === 0 ? <FirstRunCard version={kernelVersion} ops={ops} /> : null}
        {shown.length === 0 ? (
          <div className="panel grid-empty">
            {selectedKey === 'all' ? '没有符合条件的实例，切回「全部」看看' : `「${network?.name ?? selectedKey}」下没有符合条件的实例`}
          </div>
        ) : (
          <div className="card-grid">
            {shown.map((row) => (
              <InstanceCard key={row.id} row={row} address={addressText(row.ipv4, shell.kernelAddresses?.[row.id], row.kind, row.status?.state ?? row.state)} points={series[row.id] ?? []} busy={busyId === row.id} ops={ops} now={now} />
            ))}
          </div>
        )}
        <EventPanel summary={summary} ops={ops} refresh={refresh} />
      </div>
      {noteFor ? (
        <NetworkNoteDialog
          network={noteFor}
          onClose={() => setNoteFor(null)}
          onSaved={(list) => {
            setNetworks(list);
            setNoteFor(null);
          }}
        />
      ) : null}
    </div>
  );
}
