// One instance at a time: the list on the left, its live picture in the middle, its
// node facts, routes and log on the right.
import { useMemo, useState } from 'react';
import { formatAgo, formatClock, formatLatency, formatRate, formatBytes, isEasySymmetricNat, isSymmetricNat, natTypeLabel } from '../../theme/index.js';
import { FaultCard } from './FaultCard.jsx';
import { ThroughputChart } from './ThroughputChart.jsx';
import { TopologyGraph } from './TopologyGraph.jsx';
import { LINK_TEXT, SAMPLE_CAP, connectingText, displayRole, linkKind } from './liveModel.js';
import { RELAY_ONLY, addressText, kernelAddress } from '../../theme/instanceAddress.js';
import { NO_LOG_YET } from '../../theme/logTail.js';
import { nextHopText } from '../../theme/routes.js';
import { savedSecretText } from '../../theme/settingsRules.js';

const KERNEL_FAULTS = ['kernel_missing', 'kernel_not_executable', 'kernel_probe_failed', 'kernel_checksum_mismatch', 'kernel_unsupported', 'kernel_download_failed'];
const EDIT_FAULTS = ['port_conflict', 'config_invalid', 'secret_unavailable', 'subnet_conflict', 'tun_name_in_use'];

function faultAction(fault, row, ops) {
  if (fault === 'permission_required') return { label: '以管理员重启', run: ops.restartElevated };
  if (KERNEL_FAULTS.includes(fault)) return { label: '打开内核中心', run: ops.openKernels };
  if (EDIT_FAULTS.includes(fault)) return { label: '编辑实例', run: () => ops.editInstance(row) };
  return null;
}

function healthClass(row) {
  if (row.status?.fault) return 'is-bad';
  if (row.health === 'degraded') return 'is-warn';
  return row.status?.state === 'running' ? 'is-ok' : 'is-off';
}

function Sidebar({ rows, addresses, selected, busyId, ops, onSelect }) {
  const [filter, setFilter] = useState(null);
  const [search, setSearch] = useState('');
  if (rows.length === 0) {
    return (
      <aside className="sidebar panel">
        <div className="side-empty">
          <div>还没有实例</div>
          <div className="dim">先导入 2.6.4 内核，再新建一个网络。</div>
          <button type="button" className="btn btn-primary btn-sm" onClick={ops.newInstance}>
            新建实例
          </button>
        </div>
      </aside>
    );
  }
  const running = rows.filter((r) => r.status?.state === 'running').length;
  const needle = search.trim().toLowerCase();
  const shown = rows.filter((r) => {
    const on = r.status?.state === 'running';
    if (filter === 'running' && !on) return false;
    if (filter === 'stopped' && on) return false;
    if (!needle) return true;
    return [r.name, r.hostname, r.ipv4 || addresses?.[r.id], r.network_name].join(' ').toLowerCase().includes(needle);
  });
  const toggle = (f) => setFilter((cur) => (cur === f ? null : f));
  return (
    <aside className="sidebar panel">
      <div className="side-head">
        <span className="side-title">实例</span>
        <span className="dim">{rows.length}</span>
        <button type="button" className="icon-btn side-add" title="新建实例" onClick={ops.newInstance}>
          ＋
        </button>
      </div>
      <div className="side-counters">
        <button type="button" className={`seg-btn${filter === 'running' ? ' is-on' : ''}`} aria-pressed={filter === 'running'} onClick={() => toggle('running')}>
          运行中 {running}
        </button>
        <button type="button" className={`seg-btn${filter === 'stopped' ? ' is-on' : ''}`} aria-pressed={filter === 'stopped'} onClick={() => toggle('stopped')}>
          已停止 {rows.length - running}
        </button>
        <button type="button" className="seg-btn" onClick={() => setFilter(null)}>
          全部 {rows.length}
        </button>
      </div>
      <div className="side-search">
        <input placeholder="搜索名称 / IP / 网络" value={search} onChange={(e) => setSearch(e.target.value)} aria-label="搜索名称 / IP / 网络" />
        {search ? (
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setSearch('')}>
            清
          </button>
        ) : null}
      </div>
      {shown.length !== rows.length ? (
        <div className="dim small side-shown">
          筛出 {shown.length} / 共 {rows.length}
        </div>
      ) : null}
      <div className="side-list">
        {shown.map((r) => {
          const on = r.status?.state === 'running';
          const busy = busyId === r.id;
          const stop = (fn) => (e) => {
            e.stopPropagation();
            fn();
          };
          return (
            <div key={r.id} className={`side-row${selected?.id === r.id ? ' is-on' : ''}`} onClick={() => onSelect(r.id)} role="option" aria-selected={selected?.id === r.id}>
              <div className="side-row-head">
                <span className={`hdot ${healthClass(r)}`} aria-hidden="true" />
                <span className="side-name">{r.name}</span>
                <span className="dim small">{r.state_label}</span>
              </div>
              <div className="side-tags">
                {(r.status?.restart_count ?? 0) > 0 ? <span className="tag tag-warn">自动重启 {r.status.restart_count} 次</span> : null}
                {r.kind === 'relay' ? <span className="tag">中转节点</span> : null}
                {r.kind === 'proxy' ? <span className="tag">无 TUN</span> : null}
                {r.health === 'degraded' ? <span className="tag tag-warn">控制面失联</span> : null}
                {(r.subnet_conflicts_with?.length ?? 0) > 0 ? <span className="tag tag-warn">IP 冲突</span> : null}
              </div>
              <div className="side-sub dim small">
                <span className="mono">{addressText(r.ipv4, addresses?.[r.id], r.kind, r.status?.state ?? r.state)}</span>
                <span>{formatAgo(r.last_event_at_ms ?? (r.status?.since ? Date.parse(r.status.since) : undefined))}</span>
              </div>
              <div className="side-actions">
                {on ? (
                  <>
                    <button type="button" className="btn btn-sm" disabled={busy} onClick={stop(() => ops.restart(r.id))}>
                      重启
                    </button>
                    <button type="button" className="btn btn-sm" disabled={busy} onClick={stop(() => ops.stop(r.id))}>
                      停止
                    </button>
                  </>
                ) : (
                  <>
                    <button type="button" className="btn btn-sm btn-primary" disabled={busy} onClick={stop(() => ops.start(r.id))}>
                      {busy ? '启动中…' : '启动'}
                    </button>
                    <button type="button" className="btn btn-sm" disabled={busy} onClick={stop(() => ops.editInstance(r))}>
                      编辑
                    </button>
                  </>
                )}
                <button type="button" className="btn btn-sm" title="复制分享链接" onClick={stop(() => ops.share(r.id))}>
                  分享
                </button>
                {on ? null : (
                  <button type="button" className="btn btn-sm btn-danger" title="删除实例" disabled={busy} onClick={stop(() => ops.remove(r.id))}>
                    删
                  </button>
                )}
              </div>
            </div>
          );
        })}
      </div>
    </aside>
  );
}

function PeerSection({ title, hint, rows }) {
  return (
    <div className="peer-section">
      <div className="peer-section-head">
        <span className="peer-section-title">{title}</span>
        <span className="badge">{rows.length}</span>
        <span className="dim small">{hint}</span>
      </div>
      {rows.length === 0 ? (
        <div className="dim small peer-none">暂无</div>
      ) : (
        rows.map((r) => (
          <div key={r.key} className="peer-row">
            <span className="peer-name">{r.name}</span>
            <span className="mono">{r.ip}</span>
            <span className={`link-${r.link}`}>{LINK_TEXT[r.link]}</span>
            <span className="mono">{r.latency}</span>
          </div>
        ))
      )}
    </div>
  );
}

function TopologyPanel({ row, live, running, colorMode }) {
  const c = live.counts;
  // The graph's node shows the bare address; the prefix length is in its tooltip.
  const cidr = live.node?.ipv4_cidr || live.node?.ipv4 || '';
  const selfInfo = { title: live.node?.hostname || row.hostname, line: cidr.split('/')[0] || '未分配地址', full: cidr || '未分配地址' };
  const peers = row.peers ?? [];
  let empty = null;
  if (live.peers.length === 0) {
    if (!running) empty = ['实例未运行', '启动后才会连接服务器、发现远端节点。'];
    else if (peers.length === 0) empty = ['还没有服务器地址', '在实例设置里填写服务器或中转节点，保存后即可发现远端设备。'];
  }
  return (
    <section className="panel topo-panel">
      <div className="panel-head">
        <h3>拓扑</h3>
        {live.updatedAt ? (
          <span className="chip" title="拓扑数据最近刷新时间">
            更新于 {formatClock(live.updatedAt)}
          </span>
        ) : null}
        <span className="chip">{c.online} 在线</span>
        <span className="chip chip-p2p">{c.p2p} P2P</span>
        <span className={`chip${c.relay > 0 ? ' chip-relay' : ''}`}>{c.relay} 中转</span>
        {c.unknown > 0 ? <span className="chip chip-warn">{c.unknown} 未知</span> : null}
      </div>
      <div className="topo-canvas">
        {live.peers.length > 0 ? (
          <TopologyGraph self={selfInfo} peers={live.peers} colorMode={colorMode} />
        ) : empty ? (
          <div className="topo-empty">
            <div className="topo-empty-title">{empty[0]}</div>
            <div className="dim">{empty[1]}</div>
          </div>
        ) : (
          <div className="topo-empty">
            <div className="topo-empty-title">已配置 {peers.length} 个服务器，暂未发现远端节点</div>
            <div className="dim mono">{connectingText(peers)}</div>
            <div className="dim">若长时间无节点：检查服务器地址是否可达；两边网络名相同但密钥不同，也会表现为「看不到对方」。</div>
          </div>
        )}
      </div>
    </section>
  );
}

function Middle({ row, address, live, ops, colorMode }) {
  const running = row.status?.state === 'running';
  const exact = live.source === 'stats';
  const newest = live.samples[live.samples.length - 1];
  const fault = row.status?.fault;
  const ownIp = live.node?.ipv4_cidr || address;
  const others = [];
  const servers = [];
  for (const p of live.peers) {
    const entry = { key: p.key, name: p.hostname || p.key, ip: p.ipv4 || '—', link: linkKind(p.cost), latency: formatLatency(p.latency_ms) };
    (displayRole(p) === 'server' ? servers : others).push(entry);
  }
  return (
    <div className="detail-mid">
      <section className="panel status-panel">
        <div className="status-main">
          <h2>{row.name}</h2>
          <span className="tag">{row.state_label}</span>
          <span className={`tag${row.health === 'healthy' ? ' tag-ok' : row.health === 'degraded' ? ' tag-warn' : ''}`}>{row.health_label}</span>
        </div>
        <div className="status-facts dim">
          <span>{row.network_name}</span>
          <span className="mono">{address}</span>
          <span>
            监听 {row.listeners?.tcp}/tcp · {row.listeners?.udp}/udp
          </span>
          <span className="status-path mono" title={row.running?.log_path || row.dir}>
            {row.running?.log_path || row.dir}
          </span>
        </div>
      </section>
      {fault ? <FaultCard fault={fault} title={`${row.name} 需要处理`} action={faultAction(fault, row, ops)} /> : null}
      <section className="panel chart-panel">
        <div className="panel-head">
          <h3>吞吐</h3>
          <span className="mono tone-tx">↑ {formatRate(live.rate.tx_bps)}</span>
          <span className="mono tone-rx">↓ {formatRate(live.rate.rx_bps)}</span>
          <span className="mono dim">RTT {formatLatency(live.avgLatency ?? undefined)}</span>
          <span className="grow" />
          {exact ? (
            <span className="tag tag-ok" title="取自内核流量计数器">
              精确值
            </span>
          ) : (
            <span className="tag tag-warn" title="按链路字节粗算，不是内核精确计数">
              估算值
            </span>
          )}
        </div>
        <ThroughputChart samples={live.samples} />
        <div className="chart-foot dim small">
          <span>
            {live.samples.length}/{SAMPLE_CAP} 点
          </span>
          <span>
            共 ↑{formatBytes(newest?.tx_bytes ?? 0)} / ↓{formatBytes(newest?.rx_bytes ?? 0)}
          </span>
          {exact ? null : <span className="warn-text">当前内核未提供精确流量，曲线为链路估算（约 10 字节量级）</span>}
        </div>
      </section>
      <section className="panel peer-panel">
        <div className="panel-head">
          <h3>在线节点</h3>
          <span className="dim">{live.peers.length + 1} 台</span>
        </div>
        <PeerSection title="本机" hint="本机虚拟地址" rows={[{ key: '__self__', name: row.hostname, ip: ownIp, link: 'local', latency: '—' }]} />
        <PeerSection title="其他用户" hint="有虚拟地址的普通设备" rows={others} />
        <PeerSection title="服务器" hint="公共入口与中转" rows={servers} />
      </section>
      <TopologyPanel row={row} live={live} running={running} colorMode={colorMode} />
    </div>
  );
}

function natNote(nat) {
  if (isSymmetricNat(nat)) return '打洞成功率低，预期走中转';
  if (isEasySymmetricNat(nat)) return '端口可预测，仍可打洞';
  return null;
}

function RightColumn({ row, address, secretStrength, live, logBusy, refreshLog }) {
  const node = live.node;
  const note = node ? natNote(node.nat_type) : null;
  const pid = row.status?.pid ?? row.running?.pid;
  const facts = [
    ['主机名', node?.hostname || row.hostname || '—'],
    ['虚拟地址', node?.ipv4_cidr || (address === RELAY_ONLY ? '未分配（仅中转）' : address)],
    ['Peer ID', node?.peer_id || '—'],
    ['公网地址', node?.public_ip || '—'],
  ];
  return (
    <div className="detail-col">
      <section className="panel">
        <div className="panel-head">
          <h3>本机</h3>
          {node?.version ? <span className="chip mono">{node.version}</span> : null}
        </div>
        <dl className="kv">
          {facts.map(([k, v]) => (
            <div key={k} className="kv-pair">
              <dt>{k}</dt>
              <dd className="mono">{v}</dd>
            </div>
          ))}
          <dt>NAT 类型</dt>
          <dd className={note && isSymmetricNat(node.nat_type) ? 'warn-text' : undefined}>
            {node ? natTypeLabel(node.nat_type) : '—'}
            {note ? <div className="small">{note}</div> : null}
          </dd>
          <dt>RPC 端口</dt>
          <dd className="mono">{row.status?.rpc_port || row.running?.rpc_port || '—'}</dd>
          <dt>进程</dt>
          <dd className="mono">
            {pid ? `pid ${pid}` : '—'}
            {row.running && row.running.job_attached === false ? ' 分离式运行，宿主退出后仍保留' : ''}
          </dd>
          <dt>密钥</dt>
          <dd>{savedSecretText(row.has_secret, secretStrength)}</dd>
          {node?.listeners?.length ? (
            <>
              <dt>监听</dt>
              <dd className="mono">
                {node.listeners.map((l) => (
                  <div key={l}>{l}</div>
                ))}
              </dd>
            </>
          ) : null}
        </dl>
      </section>
      <section className="panel">
        <div className="panel-head">
          <h3>路由</h3>
          <span className="dim">{live.routes.length} 条</span>
        </div>
        {live.routes.length === 0 ? (
          <div className="dim small">没有路由。实例未运行时读不到路由表。</div>
        ) : (
          <table className="route-table">
            <thead>
              <tr>
                <th>节点</th>
                <th>下一跳</th>
                <th>链路</th>
                <th>跳数</th>
                <th>延迟</th>
              </tr>
            </thead>
            <tbody>
              {live.routes.map((r, i) => (
                <tr key={`${r.ipv4}-${i}`}>
                  <td>
                    <div className="mono">{r.ipv4 || '—'}</div>
                    <div className="dim small">{r.hostname}</div>
                  </td>
                  <td>{nextHopText(r, '—')}</td>
                  <td>{LINK_TEXT[linkKind(r.cost)]}</td>
                  <td>{r.path_len}</td>
                  <td className="mono">{formatLatency(r.path_latency_ms ?? undefined)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      <section className="panel">
        <div className="panel-head">
          <h3>日志</h3>
          <span className="grow" />
          <button type="button" className="btn btn-sm" disabled={logBusy} onClick={refreshLog}>
            {logBusy ? '读取中…' : '刷新'}
          </button>
        </div>
        {live.log && live.log.lines.length > 0 ? (
          <div className="log-box mono">
            {live.log.truncated ? <div className="dim">仅显示末尾 {live.log.lines.length} 行</div> : null}
            {live.log.lines.map((line, i) => (
              <div key={i}>{line}</div>
            ))}
          </div>
        ) : (
          <div className="dim small">{live.log?.missing ? NO_LOG_YET : '暂无日志'}</div>
        )}
      </section>
    </div>
  );
}

export function DetailView({ shell, liveData }) {
  const { rows, kernelAddresses, selected, busyId, ops, theme, system } = shell;
  const { live, logBusy, refreshLog } = liveData;
  const colorMode = useMemo(() => theme.resolved, [theme.resolved]);
  // The node's own answer is the freshest; the shared lookup covers the moments before it.
  const leased = selected?.status?.state === 'running' ? (kernelAddress(live.node) ?? kernelAddresses?.[selected.id]) : null;
  const address = selected ? addressText(selected.ipv4, leased, selected.kind, selected.status?.state ?? selected.state) : null;
  return (
    <div className="detail">
      <Sidebar rows={rows} addresses={kernelAddresses} selected={selected} busyId={busyId} ops={ops} onSelect={ops.select} />
      {selected ? (
        <>
          <Middle row={selected} address={address} live={live} ops={ops} colorMode={colorMode} />
          <RightColumn row={selected} address={address} secretStrength={system?.secret_strength} live={live} logBusy={logBusy} refreshLog={refreshLog} />
        </>
      ) : (
        <div className="panel detail-none dim">左侧选择一个实例</div>
      )}
    </div>
  );
}
