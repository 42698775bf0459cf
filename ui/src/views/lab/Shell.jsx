// The lab's page shell: navigation rail, top bar, page head, inspector, status bar, activity.
import { Dialog } from './Dialog.jsx';
import { BrandMark, Icon } from './Icon.jsx';
import { EVENTS, NAV, STATES, THEME_OPTIONS, latencyText, pageById } from './data.js';
import { Badge, Button, IconButton, KeyValues, cx } from './primitives.jsx';

export function NavRail({ page, go, folded, toggleFold, systemOpen, setSystemOpen }) {
  return (
    <nav className={cx('v2-nav', folded && 'v2-nav--folded')} aria-label="主导航">
      <div className="v2-brand">
        <BrandMark size={28} />
        <div className="v2-brand-text">
          <div className="v2-brand-name">Quorbel</div>
          <div className="v2-brand-line">UI V2 · Phase 0</div>
        </div>
      </div>
      <button type="button" className="v2-nav-fold" onClick={toggleFold} aria-label={folded ? '展开导航' : '折叠导航'} title={folded ? '展开导航' : '折叠导航'}>
        <Icon name={folded ? 'chevronRight' : 'chevronLeft'} size={16} />
        <span className="v2-nav-label">{folded ? '展开导航' : '折叠导航'}</span>
      </button>
      <div className="v2-nav-groups">
        {NAV.map((g) => {
          const hidden = g.foldable && !systemOpen && !folded;
          return (
            <div className="v2-nav-group" key={g.group} role="group" aria-label={g.group}>
              {g.foldable ? (
                <button type="button" className="v2-nav-heading v2-nav-heading--toggle" aria-expanded={systemOpen} onClick={() => setSystemOpen(!systemOpen)}>
                  <span>{g.group}</span>
                  <Icon name={systemOpen ? 'chevronDown' : 'chevronRight'} size={14} />
                </button>
              ) : (
                <div className="v2-nav-heading">{g.group}</div>
              )}
              {hidden
                ? null
                : g.items.map((it) => (
                    <a
                      key={it.id}
                      href={`#/lab/${it.id}`}
                      className={cx('v2-nav-item', page === it.id && 'v2-nav-item--on')}
                      aria-current={page === it.id ? 'page' : undefined}
                      title={folded ? it.label : undefined}
                      aria-label={folded ? it.label : undefined}
                      onClick={(e) => {
                        e.preventDefault();
                        go(it.id);
                      }}
                    >
                      <Icon name={it.icon} size={18} />
                      <span className="v2-nav-label">{it.label}</span>
                      {it.badge != null ? <span className="v2-nav-badge">{it.badge}</span> : null}
                    </a>
                  ))}
            </div>
          );
        })}
      </div>
      <div className="v2-nav-foot">
        <span>演示数据 · 不连接后端</span>
      </div>
    </nav>
  );
}

export function TopBar({ lab }) {
  const { openPalette, toast, setActivityOpen, theme, cycleTheme } = lab;
  const unread = 2;
  const opt = THEME_OPTIONS.find((o) => o.value === theme);
  return (
    <header className="v2-topbar">
      <button type="button" className="v2-command" onClick={openPalette} aria-label="搜索网络、实例、服务或执行命令">
        <Icon name="search" size={16} />
        <span className="v2-command-text">搜索网络、实例、服务或执行命令</span>
        <kbd className="v2-kbd">Ctrl K</kbd>
      </button>
      <Button size="sm" variant="ghost" icon="arrowLeft" onClick={() => (window.location.hash = '#/legacy')}>
        返回旧界面
      </Button>
      <div className="v2-topbar-end">
        <button
          type="button"
          className="v2-health"
          onClick={() => toast.push({ tone: 'warning', title: '1 个实例需处理', description: 'game-relay：端口 11010 被占用。' })}
        >
          <span className="v2-dot v2-dot--warning" aria-hidden="true" />
          3/5 运行 · 1 异常
        </button>
        <IconButton icon="bell" label={unread > 0 ? `通知（${unread} 条未读）` : '通知'} className="v2-bell" onClick={() => setActivityOpen(true)}>
          {unread > 0 ? (
            <span className="v2-bell-count" aria-hidden="true">
              {unread}
            </span>
          ) : null}
        </IconButton>
        <IconButton icon={opt.icon} label={`外观：${opt.label}，点击切换`} onClick={cycleTheme} />
      </div>
    </header>
  );
}

export function PageHead({ page, lab }) {
  const p = pageById(page);
  const meta = page === 'overview' ? '3 张网络 · 5 个实例' : 'Phase 0 · 基础层验证';
  let action = null;
  if (page === 'overview' || page === 'instances')
    action = (
      <Button variant="primary" icon="plus" onClick={lab.openNew}>
        新建实例
      </Button>
    );
  else if (page === 'networks')
    action = (
      <Button variant="primary" icon="plus" onClick={() => lab.toast.push({ tone: 'info', title: '新建网络将在 Phase 2 接入' })}>
        新建网络
      </Button>
    );
  else if (page === 'components')
    action = (
      <Button icon="terminal" onClick={lab.openPalette}>
        命令面板
      </Button>
    );
  else if (page === 'settings') action = <Button variant="primary" onClick={lab.saveSettings}>保存设置</Button>;
  return (
    <div className="v2-pagehead">
      <div className="v2-pagehead-titles">
        <nav className="v2-crumbs" aria-label="位置">
          <span>{p.group}</span>
          <span>/ {p.label}</span>
        </nav>
        <div className="v2-pagehead-line">
          <h1 className="v2-pagehead-title">{p.label}</h1>
          <span className="v2-pagehead-meta">{meta}</span>
        </div>
      </div>
      {action ? <div className="v2-pagehead-actions">{action}</div> : null}
    </div>
  );
}

export function Inspector({ lab, overlay }) {
  const inst = lab.selected;
  if (!inst) return null;
  const st = STATES[inst.state];
  const pane = (
    <aside className={cx('v2-inspector', overlay && 'v2-inspector--overlay')} aria-label="详情">
      <header className="v2-inspector-head">
        <div>
          <div className="v2-inspector-kicker">详情</div>
          <h2 className="v2-inspector-title">{inst.name}</h2>
        </div>
        <IconButton icon="x" label="关闭详情" size="sm" onClick={() => lab.setSelected(null)} />
      </header>
      <div className="v2-inspector-body">
        <Badge tone={st.tone} dot>
          {st.label}
        </Badge>
        <KeyValues
          items={[
            ['网络', inst.network],
            ['虚拟 IP', <span className="v2-mono">{inst.ip}</span>],
            ['延迟', <span className="v2-num">{latencyText(inst.latency)}</span>],
            ['吞吐', <span className="v2-mono">{inst.throughput}</span>],
          ]}
        />
        <div className="v2-inspector-actions">
          <Button variant="primary" icon="play" onClick={() => lab.toast.push({ tone: 'success', title: `已启动 ${inst.name}（Demo）` })}>
            启动
          </Button>
          <Button icon="copy" onClick={() => lab.copy(inst.name, '名称')}>
            复制名称
          </Button>
        </div>
        <p className="v2-inspector-note">完整的实例工作台（日志、对端、路由）将在后续阶段迁入这个侧栏。</p>
      </div>
    </aside>
  );
  if (!overlay) return pane;
  return (
    <>
      <div className="v2-inspector-scrim" onClick={() => lab.setSelected(null)} />
      {pane}
    </>
  );
}

export function StatusBar() {
  return (
    <footer className="v2-statusbar">
      <span>最近事件 22:45 home-lan 已启动</span>
      <span>数据刷新于 2 秒前</span>
      <span className="v2-mono">↑ 11.2 kB/s · ↓ 42.6 kB/s</span>
    </footer>
  );
}

export function ActivityDrawer({ lab }) {
  return (
    <Dialog
      open={lab.activityOpen}
      onClose={() => lab.setActivityOpen(false)}
      variant="drawer"
      title="活动"
      description="最近的实例与网络事件。"
      footer={
        <Button variant="ghost" onClick={() => lab.toast.push({ tone: 'info', title: '清理将在 Phase 3 接入' })}>
          清理失效事件
        </Button>
      }
    >
      <ul className="v2-events">
        {EVENTS.map((ev) => (
          <li key={ev.id} className="v2-event">
            <Badge tone={ev.level === 'error' ? 'danger' : 'warning'}>
              <span className="v2-num">{ev.time}</span>
            </Badge>
            <span>{ev.text}</span>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
