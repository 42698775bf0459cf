// The side panel of one selected device and the table of every device.
import { useEffect, useRef, useState } from 'react';
import { formatLatency, formatRate } from '../../theme/format.js';
import { Icon, TypeBadge } from './Icons.jsx';
import { Modal } from './Modal.jsx';
import { TYPE_NAMES, filterDevices, isUp, sparkPath } from './model.js';

function Row({ label, children, mono }) {
  return (
    <div className="f3-kv">
      <dt>{label}</dt>
      <dd className={mono ? 'f3-mono' : undefined}>{children}</dd>
    </div>
  );
}

export function DeviceDrawer({ device, networkName, detail, busy, onClose, onCopy, onStart, onStop, onOpenDetail }) {
  const closeRef = useRef(null);
  const open = Boolean(device);
  const d = device;
  const rx = sparkPath(detail, 'rx');
  const tx = sparkPath(detail, 'tx');
  const rate = detail?.metrics?.rate;
  return (
    <Modal open={open} onClose={onClose} layer="drawer" className="f3-inspector" label={d ? d.name : undefined} initialFocusRef={closeRef}>
      {d ? (
        <>
          <header className="f3-inspector-head">
            <TypeBadge type={d.type} size={20} />
            <div className="f3-inspector-title">
              <h2>{d.name}</h2>
              <span className="f3-status-line">
                <span className="f3-dot" data-status={d.status} />
                {d.statusLabel}
              </span>
            </div>
            <button type="button" ref={closeRef} className="f3-icon-btn" aria-label="关闭详情" onClick={onClose}>
              <Icon name="close" />
            </button>
          </header>
          <section className="f3-block">
            <h3>连接</h3>
            <dl className="f3-kvs">
              <Row label="网络">{networkName}</Row>
              <Row label="虚拟地址" mono>
                {d.ip || '—'}
              </Row>
              <Row label="延迟">{formatLatency(d.latencyMs)}</Row>
              <Row label="路径">{d.path}</Row>
              <Row label="类型">{d.kind === 'local' ? '本机实例' : TYPE_NAMES[d.type]}</Row>
              {d.proto ? <Row label="连接方式">{d.proto}</Row> : null}
              {d.kind === 'peer' ? (
                <Row label="节点" mono>
                  {String(d.peerKey ?? '').replace(/^id:/, '')}
                </Row>
              ) : null}
            </dl>
          </section>
          <section className="f3-block">
            <h3>网络实时流量</h3>
            {rx && tx ? (
              <>
                <svg className="f3-spark" viewBox="0 0 300 64" preserveAspectRatio="none" role="img" aria-label="网络实时流量趋势">
                  <path d={tx} stroke="var(--f3-warning-fill)" strokeWidth="1.4" strokeOpacity="0.8" fill="none" strokeLinecap="round" vectorEffect="non-scaling-stroke" />
                  <path d={rx} stroke="var(--f3-accent)" strokeWidth="2" fill="none" strokeLinecap="round" vectorEffect="non-scaling-stroke" />
                </svg>
                <div className="f3-spark-legend">
                  <span>下行 {rate?.rx_bps === undefined ? '—' : formatRate(rate.rx_bps)}</span>
                  <span>上行 {rate?.tx_bps === undefined ? '—' : formatRate(rate.tx_bps)}</span>
                </div>
              </>
            ) : (
              <p className="f3-note">等待网络采样。实例运行后，这里会显示整张网络的实时流量。</p>
            )}
          </section>
          <section className="f3-block">
            <h3>操作</h3>
            <div className="f3-actions">
              {d.ip ? (
                <button type="button" className="f3-btn" onClick={() => onCopy(d.ip, '虚拟地址')}>
                  复制虚拟地址
                </button>
              ) : null}
              {d.kind === 'local' && d.instanceId ? (
                <>
                  <button type="button" className="f3-btn" onClick={() => onOpenDetail(d.instanceId)}>
                    更多详情
                  </button>
                  {isUp(d) ? (
                    <button type="button" className="f3-btn f3-btn-danger" disabled={busy} onClick={() => onStop(d.instanceId)}>
                      {busy ? '处理中…' : '停止本机实例'}
                    </button>
                  ) : (
                    <button type="button" className="f3-btn f3-btn-primary" disabled={busy} onClick={() => onStart(d.instanceId)}>
                      {busy ? '处理中…' : '启动本机实例'}
                    </button>
                  )}
                </>
              ) : null}
            </div>
            {d.kind === 'peer' ? <p className="f3-note">对端设备由 EasyTier 路由管理；Quorbel 只读取它的状态、路径与延迟，不能在这里改它的配置。</p> : null}
          </section>
        </>
      ) : null}
    </Modal>
  );
}

export function DeviceList({ open, devices, networkName, onClose, onSelect }) {
  const [filter, setFilter] = useState('');
  const inputRef = useRef(null);
  useEffect(() => {
    if (!open) return undefined;
    setFilter('');
    const t = window.setTimeout(() => inputRef.current?.focus(), 60);
    return () => window.clearTimeout(t);
  }, [open]);
  const shown = filterDevices(devices, filter);
  const online = devices.filter(isUp).length;
  return (
    <section className={`f3-list${open ? ' is-open' : ''}`} aria-label="所有设备" aria-hidden={open ? undefined : 'true'} inert={open ? undefined : ''}>
      <header className="f3-list-head">
        <div>
          <div className="f3-eyebrow">{networkName} · 设备</div>
          <h2>所有设备</h2>
          <p className="f3-sub">
            {devices.length} 台设备，{online} 台在线
          </p>
        </div>
        <div className="f3-list-tools">
          <label className="f3-filter">
            <Icon name="search" size={16} />
            <input ref={inputRef} type="search" value={filter} placeholder="筛选设备或 IP" aria-label="筛选设备或 IP" onChange={(e) => setFilter(e.target.value)} />
          </label>
          <button type="button" className="f3-btn f3-list-back" onClick={onClose}>
            返回画布
          </button>
        </div>
      </header>
      <div className="f3-table-wrap">
        <table className="f3-table">
          <thead>
            <tr>
              <th>设备</th>
              <th>状态</th>
              <th>延迟</th>
              <th className="f3-col-path">路径</th>
              <th className="f3-col-ip">虚拟地址</th>
              <th className="f3-col-type">类型</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((d) => (
              <tr
                key={d.id}
                tabIndex={0}
                data-id={d.id}
                aria-label={`${d.name}，${d.statusLabel}`}
                onClick={() => onSelect(d)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    onSelect(d);
                  }
                }}
              >
                <td>
                  <span className="f3-cell-device">
                    <TypeBadge type={d.type} size={16} />
                    <span className="f3-cell-name">{d.name}</span>
                    {d.kind === 'local' ? <span className="f3-tag f3-tag-local">本机</span> : null}
                  </span>
                </td>
                <td>
                  <span className="f3-status-line">
                    <span className="f3-dot" data-status={d.status} />
                    {d.statusLabel}
                  </span>
                </td>
                <td>{formatLatency(d.latencyMs)}</td>
                <td className="f3-col-path">{d.path}</td>
                <td className="f3-col-ip f3-mono">{d.ip || '—'}</td>
                <td className="f3-col-type">{d.kind === 'local' ? '本机实例' : '对端设备'}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {shown.length === 0 ? <p className="f3-table-empty">{devices.length === 0 ? '还没有设备。先创建或加入一张网络。' : '没有匹配的设备'}</p> : null}
      </div>
    </section>
  );
}
