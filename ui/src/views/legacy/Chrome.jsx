// The frame around the views: navigation rail, top bar and notice banner.
import { Icon, AppMark } from './icons.jsx';
import { FaultCard } from './FaultCard.jsx';
import { THEME_LABELS } from './shellModel.js';

export const VIEW_TITLES = {
  dashboard: '总览',
  detail: '实例详情',
  kernels: '内核中心',
  services: '服务',
  acl: '安全',
  members: '成员',
  settings: '设置',
};

function NavButton({ icon, label, title, on, disabled, onClick }) {
  return (
    <button type="button" className={`nav-item${on ? ' is-on' : ''}`} title={title} disabled={disabled} onClick={onClick} aria-current={on ? 'page' : undefined}>
      <Icon name={icon} />
      <span>{label}</span>
    </button>
  );
}

export function NavRail({ view, setView, selected, kernelVersion, openServers }) {
  const item = (id, icon, label, title, extra = {}) => (
    <NavButton key={id} icon={icon} label={label} title={title} on={view === id} onClick={() => setView(id)} {...extra} />
  );
  return (
    <nav className="appnav" aria-label="主导航">
      <div className="appnav-head">
        <AppMark />
        <div>
          <div className="appnav-name">Quorbel</div>
          <div className="appnav-kernel">内核 {kernelVersion ?? '未安装'}</div>
        </div>
      </div>
      <div className="appnav-list">
        {item('dashboard', 'dashboard', '总览', '总览：所有实例的聚合状态')}
        <NavButton
          icon="field"
          label="网络现场"
          title="网络现场：默认空间视图"
          onClick={() => {
            window.location.hash = '#/';
          }}
        />
        {item('detail', 'detail', '实例详情', selected ? `查看 ${selected.name}` : '先选择一个实例', { disabled: !selected })}
        {item('kernels', 'kernels', '内核中心', '内核中心：多版本安装、默认内核与卸载')}
        {item('services', 'services', '服务', '服务：进网后可访问的网页、远程桌面与 SSH')}
        {item('acl', 'acl', '安全', '安全：用本机系统防火墙限制谁能访问这台电脑')}
        {item('members', 'members', '成员', '成员：本地成员簿、角色与邀请链接')}
        <div className="appnav-sep" role="separator" />
        <NavButton icon="servers" label="服务器" title="维护常用的对端地址，实例创建/编辑时直接选用" onClick={openServers} />
      </div>
      <div className="appnav-foot">{item('settings', 'settings', '设置', '设置：开机自启、启动恢复、日志保留与环境信息')}</div>
    </nav>
  );
}

export function TopBar({ view, demo, counts, onLamp, theme, onCycleTheme, onQuit, onNew }) {
  const abnormal = counts.abnormal > 0;
  const lampClass = counts.severe ? ' is-severe' : abnormal ? ' is-warn' : '';
  const label = THEME_LABELS[theme.pref] ?? THEME_LABELS.system;
  return (
    <header className="topbar">
      <h1 className="topbar-title">{VIEW_TITLES[view]}</h1>
      <div className="topbar-right">
        {demo ? <span className="demo-badge">DEMO 数据</span> : null}
        <button
          type="button"
          className={`health-lamp${lampClass}`}
          title={abnormal ? `${counts.abnormal} 个实例异常，点击查看需处理列表` : '全部正常 · 点击打开总览'}
          onClick={onLamp}
        >
          <span className="lamp-dot" aria-hidden="true" />
          <span>
            {counts.running}/{counts.total} 运行
          </span>
          {abnormal ? <span className="lamp-bad">· {counts.abnormal} 异常</span> : null}
        </button>
        <button
          type="button"
          className="icon-btn theme-btn"
          title={`外观：${label}（点击切换 跟随系统 → 浅色 → 深色）`}
          aria-label={`外观：${label}，点击切换`}
          data-pref={theme.pref}
          onClick={onCycleTheme}
        >
          <Icon name={theme.pref === 'light' || theme.pref === 'dark' ? theme.pref : 'system'} />
        </button>
        <button type="button" className="icon-btn" title="退出 Quorbel（正在运行的实例会被逐一优雅停止，然后退出程序）" aria-label="退出 Quorbel" onClick={onQuit}>
          <Icon name="quit" />
        </button>
        <button type="button" className="btn btn-primary" onClick={onNew}>
          <Icon name="plus" size={16} />
          新建实例
        </button>
      </div>
    </header>
  );
}

export function NoticeBanner({ notice, onClose }) {
  if (!notice) return null;
  const run = () => {
    onClose();
    notice.action?.run();
  };
  if (notice.error) {
    return (
      <div className={`banner banner-${notice.kind} banner-fault`} role="alert">
        <FaultCard error={notice.error} compact action={notice.action ? { label: notice.action.label, run } : null} />
        <button type="button" className="btn btn-ghost btn-sm banner-close" onClick={onClose}>
          关闭
        </button>
      </div>
    );
  }
  return (
    <div className={`banner banner-${notice.kind}`} role={notice.kind === 'error' ? 'alert' : 'status'}>
      <span className="banner-text">
        {notice.kind === 'update' ? <span className="banner-up">↑ </span> : null}
        {notice.text}
      </span>
      {notice.action ? (
        <button type="button" className={`btn btn-sm${notice.kind === 'update' ? ' btn-primary' : ''}`} onClick={run}>
          {notice.action.label}
        </button>
      ) : null}
      <button type="button" className="btn btn-ghost btn-sm banner-close" onClick={onClose}>
        关闭
      </button>
    </div>
  );
}
