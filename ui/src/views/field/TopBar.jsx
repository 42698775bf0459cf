// The controls floating over the canvas: network switcher, search, theme,
// notifications, the dock, the legend and the engine chip.
import { useEffect, useRef, useState } from 'react';
import { formatAgo, formatClock } from '../../theme/format.js';
import { BrandMark, Icon } from './Icons.jsx';
import { KIND_LABELS, attentionCount, hasUnread, instanceCountText } from './tables.js';
import { eventSourceName } from '../../theme/events.js';

// Closes a popup on a press outside its own element and its opener, and on Escape
// (which hands the focus back to the opener).
function usePopup(open, setOpen, popupRef, openerRef) {
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e) => {
      if (popupRef.current?.contains(e.target) || openerRef.current?.contains(e.target)) return;
      setOpen(false);
    };
    const onKey = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      setOpen(false);
      openerRef.current?.focus();
    };
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, setOpen, popupRef, openerRef]);
}

function NetworkMenu({ menuRef, networks, currentKey, onPick, onFoot }) {
  return (
    <div className="f3-menu" role="menu" aria-label="切换网络" ref={menuRef}>
      <div className="f3-menu-label">我的网络</div>
      {networks.length === 0 ? <div className="f3-menu-label f3-menu-empty">还没有网络</div> : null}
      {networks.map((n) => (
        <button
          key={n.key}
          type="button"
          role="menuitemradio"
          aria-checked={n.key === currentKey}
          className={`f3-menu-item${n.key === currentKey ? ' is-active' : ''}`}
          onClick={() => onPick(n.key)}
        >
          <span className={`f3-dot${n.running > 0 ? ' is-on' : ''}`} />
          <span className="f3-menu-name">{n.name}</span>
          <span className="f3-menu-count">{instanceCountText(n)}</span>
        </button>
      ))}
      <div className="f3-menu-foot">
        <button type="button" role="menuitem" className="f3-menu-item" onClick={() => onFoot('manage')}>
          <Icon name="manage" size={16} />
          管理当前网络
        </button>
        <button type="button" role="menuitem" className="f3-menu-item" onClick={() => onFoot('create')}>
          <Icon name="plus" size={16} />
          新建网络
        </button>
        <button type="button" role="menuitem" className="f3-menu-item" onClick={() => onFoot('join')}>
          <Icon name="network" size={16} />
          加入网络
        </button>
      </div>
    </div>
  );
}

function NotificationsPanel({ panelRef, events, ids }) {
  const attention = attentionCount(events, ids);
  const now = Date.now();
  return (
    <div className="f3-notice" role="dialog" aria-label="通知" ref={panelRef}>
      <header className="f3-notice-head">
        <div>
          <h2>通知</h2>
          <p className="f3-sub">最近事件 · {events.length} 条</p>
        </div>
        {attention > 0 ? <span className="f3-badge is-danger">{attention} 条需处理</span> : null}
      </header>
      {events.length === 0 ? (
        <p className="f3-note f3-notice-empty">还没有事件。启停实例或对端上线后会出现在这里。</p>
      ) : (
        <ul className="f3-notice-list">
          {events.map((e, i) => (
            <li key={`${e.at_ms}-${i}`} className={`f3-notice-item is-${e.level}`}>
              <div className="f3-notice-line">
                <strong>{eventSourceName(e)}</strong>
                {KIND_LABELS[e.kind] ? <span className="f3-tag">{KIND_LABELS[e.kind]}</span> : null}
                <time title={formatClock(e.at_ms)}>{formatAgo(e.at_ms, now)}</time>
              </div>
              <p>{e.text}</p>
            </li>
          ))}
        </ul>
      )}
      <footer className="f3-notice-foot">只显示最近事件，不是完整日志。</footer>
    </div>
  );
}

export function TopBar(props) {
  const { network, networks, currentKey, recentEvents, hub, demo, engine, deviceCount, hiddenCount, listOpen, listButtonRef, themeResolved } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const [seenUntil, setSeenUntil] = useState(0);
  const switcherRef = useRef(null);
  const menuRef = useRef(null);
  const bellRef = useRef(null);
  const panelRef = useRef(null);
  usePopup(menuOpen, setMenuOpen, menuRef, switcherRef);
  usePopup(panelOpen, setPanelOpen, panelRef, bellRef);

  const events = recentEvents ?? [];
  const newestAt = events[0]?.at_ms ?? 0;
  useEffect(() => {
    if (panelOpen) setSeenUntil((s) => Math.max(s, newestAt));
  }, [panelOpen, newestAt]);
  const ids = props.instanceIds ?? null;
  const unread = hasUnread(events, seenUntil, ids) && !panelOpen;

  const dark = themeResolved === 'dark';
  const themeLabel = dark ? '切换到日间主题' : '切换到深夜主题';
  const onFoot = (what) => {
    setMenuOpen(false);
    if (what === 'manage') props.onManage();
    else if (what === 'create') props.onCreateNetwork();
    else props.onJoinNetwork();
  };

  return (
    <>
      <header className="f3-topbar">
        <div className="f3-topbar-left">
          <button
            type="button"
            ref={switcherRef}
            className="f3-switcher"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => {
              setPanelOpen(false);
              setMenuOpen((o) => !o);
            }}
          >
            <BrandMark size={22} />
            <span className="f3-switcher-name">{network?.name || '选择网络'}</span>
            <span className={`f3-dot${network && network.running > 0 ? ' is-on' : ''}`} />
            <Icon name="chevron" size={14} />
          </button>
          {demo ? (
            <span className="f3-demo-mark" title="演示模式：数据来自页面内的演示后端">
              DEMO
            </span>
          ) : null}
          {menuOpen ? (
            <NetworkMenu
              menuRef={menuRef}
              networks={networks}
              currentKey={currentKey}
              onPick={(key) => {
                setMenuOpen(false);
                setPanelOpen(false);
                props.onSelectNetwork(key);
              }}
              onFoot={onFoot}
            />
          ) : null}
        </div>
        <div className="f3-topbar-right">
          <button type="button" className="f3-search" aria-label="搜索设备或操作" onClick={props.onOpenCommand}>
            <Icon name="search" size={16} />
            <span className="f3-search-text">搜索设备</span>
            <kbd className="f3-kbd">Ctrl K</kbd>
          </button>
          <button type="button" className="f3-icon-btn f3-round" aria-label={themeLabel} title={themeLabel} onClick={props.onToggleTheme}>
            <Icon name={dark ? 'sun' : 'moon'} />
          </button>
          <button
            type="button"
            ref={bellRef}
            className="f3-icon-btn f3-round f3-bell"
            aria-label="通知"
            title="通知"
            aria-expanded={panelOpen}
            onClick={() => {
              setMenuOpen(false);
              if (!panelOpen) setSeenUntil(newestAt);
              setPanelOpen(!panelOpen);
            }}
          >
            <Icon name="bell" />
            {unread ? <span className="f3-bell-dot" data-unread="true" /> : null}
          </button>
          {panelOpen ? <NotificationsPanel panelRef={panelRef} events={events} ids={ids} /> : null}
        </div>
      </header>

      <div className="f3-legend" aria-label="画布图例">
        <span className="f3-legend-title">画布</span>
        <span className="f3-legend-item">
          <span className="f3-dot" data-status="online" />
          在线
        </span>
        <span className="f3-legend-item">
          <span className="f3-dot" data-status="warning" />
          注意
        </span>
        <span className="f3-legend-item">
          <span className="f3-dot" data-status="offline" />
          离线
        </span>
        <span className="f3-legend-count">
          {deviceCount} 台设备{hiddenCount > 0 ? `，另有 ${hiddenCount} 台在列表` : '，点击查看详情'}
        </span>
      </div>

      <div className="f3-engine">
        <span className={`f3-dot${hub.connected ? ' is-on' : ''}`} />
        <span>{engine}</span>
        <span>{hub.proto}</span>
        <span>{hub.latency === '—' ? '等待采样' : hub.latency}</span>
        {demo ? <span className="f3-engine-demo">DEMO</span> : null}
      </div>

      <nav className="f3-dock" aria-label="快捷操作">
        <button type="button" className="f3-dock-btn" onClick={props.onShare}>
          <Icon name="share" />
          <span>分享</span>
        </button>
        <button
          type="button"
          ref={listButtonRef}
          className={`f3-dock-btn${listOpen ? ' is-active' : ''}`}
          aria-pressed={listOpen}
          onClick={props.onOpenList}
        >
          <Icon name={listOpen ? 'canvas' : 'list'} />
          <span>{listOpen ? '画布' : '列表'}</span>
        </button>
        <span className="f3-dock-divider" aria-hidden="true" />
        <button type="button" className="f3-dock-btn" onClick={props.onOpenSettings}>
          <Icon name="settings" />
          <span>设置</span>
        </button>
        <button type="button" className="f3-dock-btn" onClick={props.onOpenCommand}>
          <Icon name="command" />
          <span>命令</span>
        </button>
      </nav>
    </>
  );
}
