// The design lab: a self-contained prototype of the next interface, on fixed demo data.
import './lab.css';
import { useCallback, useEffect, useState } from 'react';
import { copyText, useHotkeys } from '../../focus/index.js';
import { pageMotionGate } from '../../theme/motion.js';
import { useMotion } from '../../theme/useMotion.js';
import { CommandPalette } from './Palette.jsx';
import { ActivityDrawer, Inspector, NavRail, PageHead, StatusBar, TopBar } from './Shell.jsx';
import { PageContent } from './Pages.jsx';
import { EMPTY_FORM, NewInstanceDialog } from './NewInstanceDialog.jsx';
import { ToastProvider, useToast } from './Toasts.jsx';
import { LabRootContext } from './labRoot.js';
import { nextTheme, pageFromHash } from './data.js';

function useMedia(query) {
  const [hit, setHit] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const m = window.matchMedia(query);
    const on = () => setHit(m.matches);
    on();
    m.addEventListener('change', on);
    return () => m.removeEventListener('change', on);
  }, [query]);
  return hit;
}

function useLabPage() {
  const [page, setPage] = useState(() => pageFromHash(window.location.hash));
  useEffect(() => {
    const on = () => setPage(pageFromHash(window.location.hash));
    window.addEventListener('hashchange', on);
    return () => window.removeEventListener('hashchange', on);
  }, []);
  const go = useCallback((id) => {
    const target = `#/lab/${id}`;
    if (window.location.hash !== target) window.location.hash = target;
    setPage(id);
  }, []);
  return [page, go];
}

function Lab({ theme, setTheme }) {
  const toast = useToast();
  const [page, go] = useLabPage();
  const [status, setStatus] = useState('all');
  const [search, setSearch] = useState('');
  const [tab, setTab] = useState('overview');
  const [mode, setMode] = useState('tun');
  const [newOpen, setNewOpen] = useState(false);
  const [form, setForm] = useState(EMPTY_FORM);
  const [busy, setBusy] = useState(false);
  const [discardOpen, setDiscardOpen] = useState(false);
  const [deleting, setDeleting] = useState(null);
  const [selected, setSelected] = useState(null);
  const [activityOpen, setActivityOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [settings, setSettings] = useState({ autostart: true, resume: true, reducedMotion: false, retention: '7' });
  const [compForm, setCompForm] = useState({ name: '', error: '', remember: true, start: true });
  const [serverName, setServerName] = useState('');
  const [compConfirm, setCompConfirm] = useState(false);
  const [userFolded, setUserFolded] = useState(false);
  const [systemOpen, setSystemOpen] = useState(true);
  const narrow = useMedia('(max-width: 1199px)');
  // Another page is a change: its spinners turn for a while.
  useEffect(() => pageMotionGate().wake(), [page]);

  const lab = {
    toast,
    page,
    go,
    theme,
    setTheme,
    cycleTheme: () => setTheme((t) => nextTheme(t)),
    status,
    setStatus,
    search,
    setSearch,
    tab,
    setTab,
    mode,
    setMode,
    newOpen,
    openNew: () => setNewOpen(true),
    closeNew: () => {
      setNewOpen(false);
      setForm(EMPTY_FORM);
    },
    form,
    setForm,
    busy,
    setBusy,
    discardOpen,
    setDiscardOpen,
    deleting,
    setDeleting,
    selected,
    setSelected,
    activityOpen,
    setActivityOpen,
    openPalette: () => setPaletteOpen(true),
    settings,
    setSettings,
    saveSettings: () => toast.push({ tone: 'success', title: '设置已保存（Demo）' }),
    compForm,
    setCompForm,
    serverName,
    setServerName,
    compConfirm,
    setCompConfirm,
    copy: async (text, what) => {
      if (await copyText(text)) toast.push({ tone: 'success', title: `已复制${what}`, description: text });
      else toast.push({ tone: 'error', title: '复制失败', description: '剪贴板权限可能被系统拒绝。' });
    },
  };

  useHotkeys([
    { key: 'k', mod: true, handler: (e) => (e.preventDefault(), setPaletteOpen(true)) },
    { key: 'n', mod: true, handler: (e) => (e.preventDefault(), setNewOpen(true)) },
  ]);

  const nav = (id, label) => ({ id: `go-${id}`, label, group: '导航', icon: id, hint: '导航', action: () => go(id) });
  const paletteItems = [
    nav('overview', '总览'),
    nav('networks', '网络'),
    nav('instances', '实例'),
    nav('kernels', '内核'),
    nav('settings', '设置'),
    nav('components', '组件库'),
    { id: 'new-instance', label: '新建实例', group: '动作', icon: 'plus', hint: 'Ctrl N', keywords: 'create new instance', action: () => setNewOpen(true) },
    { id: 'toggle-theme', label: '切换主题', group: '动作', icon: 'moon', action: lab.cycleTheme },
    { id: 'activity', label: '打开活动中心', group: '动作', icon: 'bell', action: () => setActivityOpen(true) },
    { id: 'legacy', label: '返回旧界面', group: '动作', icon: 'arrowLeft', action: () => (window.location.hash = '#/legacy') },
  ];

  return (
    <div className={['v2-shell', selected && !narrow ? 'v2-shell--inspector' : ''].join(' ')}>
      <NavRail page={page} go={go} folded={userFolded || narrow} toggleFold={() => setUserFolded(!userFolded)} systemOpen={systemOpen} setSystemOpen={setSystemOpen} />
      <div className="v2-main">
        <TopBar lab={lab} />
        <main className="v2-content">
          <PageHead page={page} lab={lab} />
          <div className="v2-page" key={page}>
            <PageContent page={page} lab={lab} />
          </div>
        </main>
        <StatusBar />
      </div>
      <Inspector lab={lab} overlay={narrow} />
      <CommandPalette open={paletteOpen} onClose={() => setPaletteOpen(false)} items={paletteItems} />
      <ActivityDrawer lab={lab} />
      <NewInstanceDialog lab={lab} />
    </div>
  );
}

export default function UiLab() {
  const [root, setRoot] = useState(null);
  // Lab's own preference; the interface theme is left alone.
  const [theme, setTheme] = useState('system');
  const systemDark = useMedia('(prefers-color-scheme: dark)');
  const resolved = theme === 'system' ? (systemDark ? 'dark' : 'light') : theme;
  // The lab's endless spinners follow the motion rule of both interfaces (theme/motion.js).
  const motion = useMotion(null);
  return (
    <div
      className="ui-v2"
      data-route="lab"
      data-v2-theme={theme === 'system' ? undefined : theme}
      data-v2-resolved={resolved}
      data-motion={motion.live ? 'live' : 'rest'}
      ref={setRoot}
      {...motion.wakeProps}
    >
      <LabRootContext.Provider value={root}>
        <ToastProvider>{root ? <Lab theme={theme} setTheme={setTheme} /> : null}</ToastProvider>
      </LabRootContext.Provider>
    </div>
  );
}
