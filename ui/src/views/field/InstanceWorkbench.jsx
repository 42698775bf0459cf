// The sheet of one local instance: traffic, routes, log, configuration and actions.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { useConfirm } from '../../theme/ConfirmProvider.jsx';
import { formatError } from '../../theme/errors.js';
import { formatLatency, formatRate, formatTimestamp } from '../../theme/format.js';
import { copyText } from '../../focus/index.js';
import { BrandMark, Icon } from './Icons.jsx';
import { InstanceEditor } from './InstanceEditor.jsx';
import { Modal, WorkspaceHead } from './Modal.jsx';
import { LogTailPanel, RoutesPanel } from './Panels.jsx';
import { INSTANCE_TABS, kindLabel, natLabel, nodeIdShort, trendPath } from './benchModel.js';
import { addressText, kernelAddress } from '../../theme/instanceAddress.js';
import { useInstanceDetail } from './useInstanceDetail.js';

export function Tabs({ tabs, value, onChange, label }) {
  return (
    <div className="f3-ws-tabs" role="tablist" aria-label={label}>
      {tabs.map(([id, name]) => (
        <button key={id} type="button" role="tab" aria-selected={value === id} className={`f3-ws-tab${value === id ? ' is-active' : ''}`} onClick={() => onChange(id)}>
          {name}
        </button>
      ))}
    </div>
  );
}

function Kv({ label, children, title, mono }) {
  return (
    <div className="f3-kv">
      <dt>{label}</dt>
      <dd className={mono ? 'f3-mono' : undefined} title={title}>
        {children}
      </dd>
    </div>
  );
}

function Chart({ samples }) {
  const down = trendPath(samples, 'rx_bytes');
  const up = trendPath(samples, 'tx_bytes');
  if (!down || !up) return null;
  return (
    <svg className="f3-trend" viewBox="0 0 720 190" preserveAspectRatio="none" role="img" aria-label="实例上下行流量趋势">
      <defs>
        <linearGradient id="f3-trend-fill" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="var(--f3-accent)" stopOpacity="0.22" />
          <stop offset="100%" stopColor="var(--f3-accent)" stopOpacity="0" />
        </linearGradient>
      </defs>
      {[47.5, 95, 142.5].map((y) => (
        <line key={y} x1="0" x2="720" y1={y} y2={y} className="f3-trend-grid" />
      ))}
      <path d={`${down} L 720 190 L 0 190 Z`} fill="url(#f3-trend-fill)" stroke="none" />
      <path d={down} fill="none" stroke="var(--f3-accent)" strokeWidth="2" vectorEffect="non-scaling-stroke" />
      <path d={up} fill="none" stroke="var(--f3-warning-fill)" strokeWidth="1.4" strokeOpacity="0.8" vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

function StartStop({ running, busy, disabled, onStart, onStop }) {
  return running ? (
    <button type="button" className="f3-btn f3-btn-danger" disabled={disabled || busy} onClick={onStop}>
      {busy ? '处理中…' : '停止实例'}
    </button>
  ) : (
    <button type="button" className="f3-btn f3-btn-primary" disabled={disabled || busy} onClick={onStart}>
      {busy ? '处理中…' : '启动实例'}
    </button>
  );
}

export function InstanceWorkbench(props) {
  const ask = useConfirm();
  const { open, instanceId, initialTab, onClose, row, networkName, busyInstanceId, notify } = props;
  const [tab, setTab] = useState(initialTab ?? 'traffic');
  const [config, setConfig] = useState(null);
  const [configLoading, setConfigLoading] = useState(false);
  const [configError, setConfigError] = useState(null);
  const [editorOpen, setEditorOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const closeRef = useRef(null);
  const id = instanceId ?? null;
  const running = row?.state === 'running';
  const busy = Boolean(id) && busyInstanceId === id;
  const { detail, error: detailError, refresh } = useInstanceDetail(open ? id : null, running);

  useEffect(() => {
    if (!open) return;
    setTab(initialTab ?? 'traffic');
    setEditorOpen(false);
  }, [open, initialTab, id]);

  const loadConfig = async () => {
    if (!id) return;
    setConfigLoading(true);
    try {
      setConfig(await api.getInstance(id));
      setConfigError(null);
    } catch (err) {
      setConfigError(formatError(err));
    } finally {
      setConfigLoading(false);
    }
  };
  useEffect(() => {
    if (!open) return;
    setConfig(null);
    setConfigError(null);
    loadConfig();
    // The configuration is read again only for another instance or a new opening.
  }, [open, id]);

  const copy = async (text, label) => {
    const ok = await copyText(text);
    notify(ok ? `${label}已复制` : '复制失败，请手动选择', ok ? 'success' : 'error');
  };
  const remove = async () => {
    const name = row?.name ?? config?.name ?? '';
    if (!(await ask({ title: `删除实例「${name}」？`, body: '配置与日志会一并移除，运行中的内核会被停止。', confirmLabel: '删除', danger: true }))) return;
    setDeleting(true);
    try {
      await props.onDelete(id);
    } catch (err) {
      notify(formatError(err), 'error');
    } finally {
      setDeleting(false);
    }
  };
  const saved = (view) => {
    setConfig(view);
    notify(`已保存「${view.name}」`, 'success');
    props.onChanged();
    refresh();
  };

  const metrics = detail?.metrics;
  const diff = detail?.topology?.diff;
  const node = detail?.node;
  // Only a running kernel holds a lease; a stopped instance's last answer says nothing now.
  const kernelIpv4 = running ? (kernelAddress(node) ?? props.kernelAddresses?.[id] ?? null) : null;
  const ownIpv4 = config?.ipv4 || row?.ipv4 || kernelIpv4;
  const peers = detail?.topology?.peers ?? [];
  const rate = metrics?.rate ?? row?.rate;
  const online = diff?.online ?? row?.online ?? 0;
  const p2p = diff?.p2p ?? row?.p2p ?? 0;
  const relay = diff?.relay ?? row?.relay ?? 0;
  const unknown = diff?.unknown ?? row?.unknown ?? 0;
  const configuredPeers = (config?.peers ?? []).map((p) => (typeof p === 'string' ? p : p.uri));
  const subnets = (config?.proxy_networks ?? []).map((n) => (typeof n === 'string' ? n : n.cidr));
  const listeners = config?.listeners;

  let body;
  if (!row) body = <p className="f3-empty-line">实例已不存在。关闭后重新选择一个本机实例。</p>;
  else if (tab === 'traffic')
    body = (
      <section className="f3-panel">
        <header className="f3-panel-head">
          <div>
            <h3>实时流量</h3>
            <p className="f3-note">{running ? '每 1.5 秒采样一次；窗口隐藏时暂停。' : (metrics?.samples ?? []).length > 0 ? '实例未运行，下面是最后一次采样。' : '实例未运行，还没有采样；启动后每 1.5 秒采样一次。'}</p>
          </div>
          <button type="button" className="f3-btn" disabled={!id} onClick={refresh}>
            刷新采样
          </button>
        </header>
        <div className="f3-stats">
          <div className="f3-stat">
            <strong>{rate ? formatRate(rate.rx_bps) : '—'}</strong>
            <span>下行</span>
          </div>
          <div className="f3-stat">
            <strong>{rate ? formatRate(rate.tx_bps) : '—'}</strong>
            <span>上行</span>
          </div>
          <div className="f3-stat">
            <strong>{formatLatency(metrics?.avg_latency_ms ?? row.avg_latency_ms)}</strong>
            <span>平均延迟</span>
          </div>
          <div className="f3-stat">
            <strong>{online}</strong>
            <span>对端在线</span>
          </div>
        </div>
        <div className="f3-chart-box">
          {trendPath(metrics?.samples, 'rx_bytes') && trendPath(metrics?.samples, 'tx_bytes') ? (
            <Chart samples={metrics.samples} />
          ) : running ? (
            <p className="f3-empty-line">等待网络采样…</p>
          ) : (
            <div className="f3-chart-empty">
              <p className="f3-empty-line">实例未运行，启动后才有实时流量。</p>
              <button type="button" className="f3-btn f3-btn-primary" disabled={!id || busy} onClick={() => props.onStart(id)}>
                {busy ? '处理中…' : '启动实例'}
              </button>
            </div>
          )}
        </div>
        <div className="f3-legend-line">
          <span className="f3-legend-item">
            <span className="f3-swatch is-down" />
            下行
          </span>
          <span className="f3-legend-item">
            <span className="f3-swatch is-up" />
            上行
          </span>
          <span className="f3-note">{metrics ? `${(metrics.samples ?? []).length} 个采样 · 容量 ${metrics.capacity}` : '等待采样'}</span>
        </div>
        {peers.length > 0 ? (
          <div className="f3-chips">
            <span className="f3-pill is-teal">直连 {p2p}</span>
            <span className="f3-pill is-warning">中继 {relay}</span>
            {unknown > 0 ? <span className="f3-pill">未知 {unknown}</span> : null}
            <span className="f3-note">{peers.length} 个对端 · 采样瞬时值，不是计费流量</span>
          </div>
        ) : null}
        {detailError ? <p className="f3-callout is-warning">最近一次采样失败，正在等待下一次。</p> : null}
      </section>
    );
  else if (tab === 'routes') body = <RoutesPanel instance={row} notify={notify} />;
  else if (tab === 'logs') body = <LogTailPanel instance={row} notify={notify} />;
  else
    body = (
      <section className="f3-panel">
        <header className="f3-panel-head">
          <div>
            <h3>配置与节点</h3>
            <p className="f3-note">点「编辑配置」改名称、密钥、监听、内核、高级参数与对端；运行中的部分改动下次启动生效。</p>
          </div>
          <div className="f3-actions">
            <button type="button" className="f3-btn" disabled={configLoading} onClick={loadConfig}>
              {configLoading ? '读取中…' : '刷新'}
            </button>
            <button type="button" className="f3-btn f3-btn-primary" disabled={!config} onClick={() => setEditorOpen(true)}>
              编辑配置
            </button>
          </div>
        </header>
        {configError ? <p className="f3-callout is-error">{configError}</p> : null}
        {configLoading && !config ? <p className="f3-empty-line">正在读取实例配置…</p> : null}
        <div className="f3-cards">
          <article className="f3-card">
            <h4>实例</h4>
            <dl className="f3-kvs">
              <Kv label="名称">{config?.name || row.name || '—'}</Kv>
              <Kv label="模式">{kindLabel(config?.kind ?? row.kind)}</Kv>
              <Kv label="内核" mono>
                {config?.kernel_version || '—'}
              </Kv>
              <Kv label="网络">{config?.network_name || networkName}</Kv>
              <Kv label="虚拟地址" mono>
                {addressText(config?.ipv4 || row.ipv4, kernelIpv4, config?.kind ?? row.kind, row.state)}
              </Kv>
              <Kv label="主机名">{config?.hostname || '—'}</Kv>
              <Kv label="DHCP">{config ? (config.dhcp ? '开启' : '固定地址') : '—'}</Kv>
              <Kv label="密钥">{config ? (config.has_secret ? '已配置（不显示明文）' : '无') : '—'}</Kv>
            </dl>
          </article>
          <article className="f3-card">
            <h4>节点</h4>
            {node ? (
              <dl className="f3-kvs">
                <Kv label="版本" mono>
                  {node.version || '—'}
                </Kv>
                <Kv label="节点 ID" mono title={node.peer_id || undefined}>
                  {nodeIdShort(node.peer_id)}
                </Kv>
                <Kv label="NAT">{natLabel(node.nat_type)}</Kv>
                <Kv label="公网地址" mono>
                  {node.public_ip || '—'}
                </Kv>
                <Kv label="虚拟网段" mono>
                  {node.ipv4_cidr || '—'}
                </Kv>
                <Kv label="监听" mono>
                  {(node.listeners ?? []).length > 0 ? node.listeners.join(' · ') : '—'}
                </Kv>
              </dl>
            ) : (
              <p className="f3-note">实例运行并完成一次采样后，这里会显示节点版本、NAT 与监听地址。</p>
            )}
          </article>
          <article className="f3-card">
            <h4>对端与代理</h4>
            <dl className="f3-kvs">
              <Kv label="在线对端">{online}</Kv>
              <Kv label="直连 / 中继">
                {p2p} / {relay}
              </Kv>
              <Kv label="配置的对端">{configuredPeers.length}</Kv>
            </dl>
            <div className="f3-chips">
              {configuredPeers.length === 0 ? <span className="f3-note">没有固定对端，等待被发现。</span> : null}
              {configuredPeers.slice(0, 4).map((uri) => (
                <span key={uri} className="f3-chip f3-mono" title={uri}>
                  {uri}
                </span>
              ))}
              {configuredPeers.length > 4 ? <span className="f3-chip">+{configuredPeers.length - 4}</span> : null}
              {subnets.map((cidr) => (
                <span key={cidr} className="f3-chip f3-mono">
                  代理 {cidr}
                </span>
              ))}
            </div>
          </article>
          <article className="f3-card">
            <h4>运行</h4>
            <dl className="f3-kvs">
              <Kv label="状态">{row.state_label || '—'}</Kv>
              <Kv label="自">{formatTimestamp(row.since)}</Kv>
              <Kv label="重启次数">{row.restart_count ?? 0}</Kv>
              <Kv label="监听" mono>
                {listeners ? `${listeners.tcp} TCP · ${listeners.udp} UDP · ${listeners.wg} WG · WS ${listeners.ws ? '开' : '关'}` : '—'}
              </Kv>
              <Kv label="目录" mono title={config?.dir}>
                {config?.dir || '—'}
              </Kv>
              <Kv label="日志" mono>
                {config?.running?.log_path || '—'}
              </Kv>
            </dl>
          </article>
        </div>
        <div className="f3-actions">
          <StartStop running={running} busy={busy} disabled={!id} onStart={() => props.onStart(id)} onStop={() => props.onStop(id)} />
          {ownIpv4 ? (
            <button type="button" className="f3-btn" onClick={() => copy(ownIpv4, '虚拟地址')}>
              复制虚拟地址
            </button>
          ) : null}
          {node?.peer_id ? (
            <button type="button" className="f3-btn" onClick={() => copy(node.peer_id, '节点 ID')}>
              复制节点 ID
            </button>
          ) : null}
          <button type="button" className="f3-btn" onClick={() => props.onShare(id)}>
            分享 / 邀请
          </button>
          <button type="button" className="f3-btn" onClick={props.onLegacy}>
            打开旧版实例管理
          </button>
          <button type="button" className="f3-btn f3-btn-danger" disabled={deleting} onClick={remove}>
            {deleting ? '删除中…' : '删除实例'}
          </button>
        </div>
      </section>
    );

  return (
    <>
      <Modal open={open} onClose={onClose} layer="sheet" className="f3-workspace f3-bench" labelledBy="f3-ibench-title" initialFocusRef={closeRef}>
        <WorkspaceHead
          eyebrow={<><BrandMark size={16} />实例工作台</>}
          titleId="f3-ibench-title"
          title={row ? row.name : '实例不存在'}
          sub={row ? `${row.state_label} · ${networkName} · ${ownIpv4 || kindLabel(row.kind)}` : '实例可能已被删除或移出当前网络。'}
          closeLabel="关闭实例工作台"
          closeRef={closeRef}
          onClose={onClose}
        >
          <button type="button" className="f3-btn" title="分享 / 邀请设备" disabled={!id} onClick={() => props.onShare(id)}>
            <Icon name="share" size={16} />
            分享
          </button>
        </WorkspaceHead>
        <Tabs tabs={INSTANCE_TABS} value={tab} onChange={setTab} label="实例工作台分区" />
        <div className="f3-ws-body">
          <div className="f3-ws-content">{body}</div>
        </div>
      </Modal>
      <InstanceEditor open={open && editorOpen} row={row} config={config} onClose={() => setEditorOpen(false)} onSaved={saved} />
    </>
  );
}
