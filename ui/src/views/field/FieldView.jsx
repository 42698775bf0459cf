// The canvas: the hub card of the current network in the middle, its devices
// around it on fixed places, curved links to the ones that are up.
import { useEffect, useRef, useState } from 'react';
import { formatLatency } from '../../theme/format.js';
import { useMotion } from '../../theme/useMotion.js';
import { BrandMark, Icon, TypeBadge } from './Icons.jsx';
import { linkPath } from './model.js';

function useCanvasSize(ref) {
  const [size, setSize] = useState(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const measure = () => setSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return size;
}

function deviceLabel(d) {
  return `${d.name}，${d.statusLabel}，${d.path}${d.ip ? `，${d.ip}` : ''}`;
}

function DeviceCard({ device, index, selected, onSelect }) {
  return (
    <button
      type="button"
      className={`f3-device${selected ? ' is-selected' : ''}`}
      data-status={device.status}
      data-id={device.id}
      aria-label={deviceLabel(device)}
      style={{ left: `${device.x}%`, top: `${device.y}%`, animationDelay: `${index * 55}ms` }}
      onClick={() => onSelect(device)}
    >
      <span className="f3-device-top">
        <TypeBadge type={device.type} />
        <span className="f3-dot" data-status={device.status} />
      </span>
      <span className="f3-device-name">
        <span className="f3-device-title">{device.name}</span>
        {device.kind === 'local' ? <span className="f3-tag f3-tag-local">本机</span> : null}
      </span>
      <span className="f3-device-ip f3-mono">{device.ip || '—'}</span>
      <span className="f3-device-foot">
        <span>{formatLatency(device.latencyMs)}</span>
        <span>{device.path}</span>
      </span>
    </button>
  );
}

const isUp = (d) => d.status === 'online' || d.status === 'warning';

// The links flow while they are new or the pointer moves over the canvas, then rest.
function Links({ devices, size, selectedId, motion }) {
  const up = devices.filter(isUp);
  return (
    <svg className="f3-links" data-motion={motion ? 'live' : 'rest'} width={size.w} height={size.h} viewBox={`0 0 ${size.w} ${size.h}`} aria-hidden="true">
      {up.map((d) => {
        const path = linkPath(d.x, d.y, size.w, size.h);
        const warn = d.status === 'warning';
        const colour = warn ? 'var(--f3-warning-fill)' : 'var(--f3-teal)';
        return (
          <g key={d.id} data-link={d.id} data-status={d.status}>
            <path
              className={`f3-link${d.id === selectedId ? ' is-selected' : ''}`}
              d={path}
              pathLength="1"
              stroke={colour}
              strokeOpacity={warn ? 0.68 : 0.5}
              strokeWidth="1.6"
              fill="none"
            />
            <path className="f3-link-flow" d={path} stroke={colour} strokeWidth="1.1" strokeDasharray="2 9" strokeOpacity="0.55" fill="none" strokeLinecap="round" />
          </g>
        );
      })}
    </svg>
  );
}

function HubCard({ hub, devicesShown, hasPrimary, busy, onHubPrimary, onToggleConnection, onManage }) {
  const powerLabel = hub.connected ? '断开连接' : '连接网络';
  return (
    <section className="f3-hub" aria-label={`当前网络 ${hub.name}`} data-connected={hub.connected ? 'true' : 'false'}>
      <div className="f3-hub-head">
        <div>
          <div className="f3-eyebrow">
            <BrandMark size={16} />
            当前网络
          </div>
          <h2 className="f3-hub-title">{hub.name}</h2>
        </div>
        <div className="f3-hub-tools">
          <button type="button" className="f3-icon-btn" title="打开网络工作台" aria-label="打开网络工作台" onClick={onManage}>
            <Icon name="manage" />
          </button>
          <button
            type="button"
            className={`f3-icon-btn f3-power${hub.connected ? ' is-on' : ''}`}
            title={powerLabel}
            aria-label={powerLabel}
            disabled={!hasPrimary || busy}
            onClick={onToggleConnection}
          >
            <Icon name="power" />
          </button>
        </div>
      </div>
      <div className="f3-hub-status">
        <span className={`f3-dot${hub.connected ? ' is-on' : ''}`} />
        <span>{hub.status}</span>
      </div>
      <div className="f3-hub-meta">
        <span className="f3-mono">{hub.ip}</span>
        <span>延迟 {hub.latency}</span>
        <span>{hub.proto}</span>
      </div>
      <div className="f3-hub-figures">
        <div className="f3-figure">
          <strong>{hub.onlineCount}</strong>
          <span>台设备在线</span>
        </div>
        <div className="f3-figure">
          <strong>{hub.down}</strong>
          <span>{hub.downUnit} 下行</span>
        </div>
        <div className="f3-figure">
          <strong>{hub.up}</strong>
          <span>{hub.upUnit} 上行</span>
        </div>
      </div>
      <button type="button" className="f3-btn f3-btn-primary f3-hub-action" disabled={busy} onClick={onHubPrimary}>
        <Icon name={hub.connected ? 'plus' : 'power'} size={16} />
        {busy ? '处理中…' : hub.actionLabel}
      </button>
      {devicesShown === 0 ? <p className="f3-hub-note">还没有其他设备。添加一台设备，或等对端上线。</p> : null}
    </section>
  );
}

function Placeholders() {
  return (
    <>
      {[
        [20, 29],
        [80, 29],
        [50, 79],
      ].map(([x, y]) => (
        <div key={`${x}-${y}`} className="f3-device f3-skeleton" style={{ left: `${x}%`, top: `${y}%` }} aria-hidden="true" />
      ))}
      <div className="f3-hub f3-hub-skeleton" role="status" aria-busy="true" aria-label="正在读取网络现场">
        {[0, 1, 2, 3, 4].map((i) => (
          <span key={i} className="f3-shimmer" />
        ))}
      </div>
    </>
  );
}

function EmptyCard({ onCreateNetwork, onJoinNetwork, onRefresh }) {
  return (
    <section className="f3-hub f3-empty">
      <div className="f3-eyebrow">
        <BrandMark size={16} />
        网络现场
      </div>
      <h2 className="f3-hub-title">还没有网络</h2>
      <p className="f3-empty-text">先创建一张网络，或加入别人分享给你的网络。设备和实时流量会在这里展开。</p>
      <div className="f3-empty-actions">
        <button type="button" className="f3-btn f3-btn-primary" onClick={onCreateNetwork}>
          创建网络
        </button>
        <button type="button" className="f3-btn" onClick={onJoinNetwork}>
          加入网络
        </button>
        <button type="button" className="f3-btn f3-btn-quiet" onClick={onRefresh}>
          刷新
        </button>
      </div>
    </section>
  );
}

export function FieldView(props) {
  const { devices, hub, selectedId, loading, hasNetwork, hasPrimary, busy, onSelect } = props;
  const ref = useRef(null);
  const size = useCanvasSize(ref);
  const live = hasNetwork && !loading;
  const linkKey = live ? devices.filter(isUp).map((d) => `${d.id}:${d.status}`).join(' ') : '';
  const motion = useMotion(linkKey);
  return (
    <main className="f3-canvas" ref={ref} {...motion.wakeProps}>
      <div className="f3-grid" aria-hidden="true" />
      <div className="f3-glow" aria-hidden="true" />
      <div className="f3-orbit f3-orbit-inner" aria-hidden="true" />
      <div className="f3-orbit f3-orbit-outer" aria-hidden="true" />
      {live && size ? <Links devices={devices} size={size} selectedId={selectedId} motion={motion.live} /> : null}
      {loading ? (
        <Placeholders />
      ) : hasNetwork ? (
        <div className="f3-field">
          <HubCard
            hub={hub}
            devicesShown={devices.length}
            hasPrimary={hasPrimary}
            busy={busy}
            onHubPrimary={props.onHubPrimary}
            onToggleConnection={props.onToggleConnection}
            onManage={props.onManage}
          />
          <div className="f3-devices">
            {devices.map((d, i) => (
              <DeviceCard key={d.id} device={d} index={i} selected={d.id === selectedId} onSelect={onSelect} />
            ))}
          </div>
        </div>
      ) : (
        <div className="f3-field">
          <EmptyCard onCreateNetwork={props.onCreateNetwork} onJoinNetwork={props.onJoinNetwork} onRefresh={props.onRefresh} />
        </div>
      )}
    </main>
  );
}
