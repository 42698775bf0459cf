// The legacy interface: one page with a navigation rail, a top bar, a notice banner
// and one of seven views. It owns what several views share and runs the instance
// actions for them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  api,
  checkForUpdate,
  errorCode,
  formatError,
  getBackend,
  isUpdaterEnabled,
  subscribe,
  toApiError,
  useDashboard,
  useTheme,
} from '../../theme/index.js';
import { NavRail, NoticeBanner, TopBar } from './Chrome.jsx';
import { CloseAskDialog, ElevationPrompt } from './ShellDialogs.jsx';
import { ConfirmDialog } from './ConfirmDialog.jsx';
import { ConfirmOutlet, ConfirmProvider, useConfirm } from '../../theme/ConfirmProvider.jsx';
import { ShareDialog } from './ShareDialog.jsx';
import { Dashboard } from './Dashboard.jsx';
import { SettingsView } from './SettingsView.jsx';
import { DetailView } from './DetailView.jsx';
import { InstanceDialog } from './InstanceDialog.jsx';
import { KernelsView } from './KernelsView.jsx';
import { ServicesView } from './ServicesView.jsx';
import { ServersDialog } from './ServersDialog.jsx';
import { MembersView } from './MembersView.jsx';
import { AclView } from './AclView.jsx';
import { useLiveData } from './useLiveData.js';
import { useMotion } from '../../theme/useMotion.js';
import { leaseSeekers, useKernelAddresses } from '../../theme/instanceAddress.js';
import { useHideChoice } from '../../theme/closeChoice.js';
import { THEME_CYCLE, clockHM, eventInstanceId, instanceCounts, kernelNoticeSettled, needsElevation, readyKernelVersion, replaceRow, upsertRow } from './shellModel.js';
import './App.css';

const UPDATE_CHECK_DELAY_MS = 5000;

export default function App() {
  return (
    <ConfirmProvider>
      <LegacyScreen />
    </ConfirmProvider>
  );
}

function LegacyScreen() {
  const ask = useConfirm();
  const theme = useTheme();
  const hideChoice = useHideChoice();
  const [demo, setDemo] = useState(false);
  const [system, setSystem] = useState(null);
  const [rows, setRows] = useState([]);
  const [selectedId, setSelectedId] = useState(null);
  const [view, setView] = useState('dashboard');
  const [busyId, setBusyId] = useState(null);
  const [notice, setNoticeState] = useState(null);
  const [knownUpdate, setKnownUpdate] = useState(null);
  const [filter, setFilter] = useState('all');
  const [instanceDialog, setInstanceDialog] = useState(null);
  const [shareId, setShareId] = useState(null);
  const [serversOpen, setServersOpen] = useState(false);
  const [elevation, setElevation] = useState(null);
  const [closeAsk, setCloseAsk] = useState(false);
  const [kernels, setKernels] = useState(null);

  // Asynchronous answers read the current values through these, never a stale copy.
  const alive = useRef(true);
  const rowsRef = useRef(rows);
  const systemRef = useRef(system);
  const selectedRef = useRef(selectedId);
  const noticeRef = useRef(notice);
  rowsRef.current = rows;
  systemRef.current = system;
  selectedRef.current = selectedId;

  const setNotice = useCallback((n) => {
    noticeRef.current = n;
    setNoticeState(n);
  }, []);

  const dashboard = useDashboard(view === 'dashboard');
  const selected = rows.find((r) => r.id === selectedId) ?? null;
  const counts = useMemo(() => instanceCounts(rows), [rows]);
  // Instances leased an address by their kernel (DHCP) show it where the profile has none.
  const kernelAddresses = useKernelAddresses(leaseSeekers(rows, (r) => r.status?.state === 'running'));

  const restartElevated = useCallback(() => {
    api.restartElevated().then(
      () => alive.current && setNotice({ kind: 'info', text: '正在请求管理员权限…' }),
      (err) => alive.current && setNotice({ kind: 'error', text: `提权失败：${formatError(err)}` }),
    );
  }, [setNotice]);

  const reportError = useCallback(
    (err) => {
      if (!alive.current) return;
      const code = errorCode(err);
      const error = toApiError(err);
      const text = formatError(err);
      if (code === 'E5001') setNotice({ kind: 'error', text, error, action: { label: '以管理员重启', run: restartElevated } });
      else if (code === 'E1001') setNotice({ kind: 'error', text, error, action: { label: '打开内核中心', run: () => setView('kernels') } });
      else setNotice({ kind: 'error', text, error });
    },
    [restartElevated, setNotice],
  );

  // Start-up: system facts and the instance list together, the first row selected.
  useEffect(() => {
    alive.current = true;
    getBackend()
      .then((b) => alive.current && setDemo(Boolean(b.demo)))
      .catch(() => {});
    Promise.all([api.systemInfo(), api.listInstances()]).then(
      ([info, list]) => {
        if (!alive.current) return;
        setSystem(info);
        const listed = Array.isArray(list) ? list : [];
        setRows(listed);
        if (listed.length > 0 && selectedRef.current === null) setSelectedId(listed[0].id);
      },
      (err) => reportError(err),
    );
    return () => {
      alive.current = false;
    };
  }, [reportError]);

  // Installed kernels, read again whenever the view changes and whenever the kernel
  // center installs or removes one; a failed read keeps the last list. A missing-kernel
  // notice goes once the kernel it names (or, naming none, any kernel) is installed.
  const readKernels = useCallback(
    (isLive = () => alive.current) =>
      api.kernels().then(
        (got) => {
          if (!isLive()) return;
          const list = Array.isArray(got) ? got : [];
          setKernels(list);
          if (kernelNoticeSettled(noticeRef.current, list)) setNotice(null);
        },
        () => isLive() && setKernels((k) => k ?? []),
      ),
    [setNotice],
  );
  useEffect(() => {
    let live = true;
    readKernels(() => live && alive.current);
    return () => {
      live = false;
    };
  }, [view, readKernels]);
  const kernelVersion = readyKernelVersion(kernels, system?.default_kernel_version);

  // Update check, a while after start-up; every failure stays silent.
  const systemKnown = system !== null;
  useEffect(() => {
    if (!systemKnown) return undefined;
    let cancelled = false;
    const timer = window.setTimeout(async () => {
      try {
        if (!(await isUpdaterEnabled()) || cancelled) return;
        const found = await checkForUpdate();
        if (!found || cancelled) return;
        setKnownUpdate({ version: found.version, notes: found.notes, time: clockHM(Date.now()) });
        if (noticeRef.current?.kind !== 'error') {
          setNotice({
            kind: 'update',
            text: `有新版本 v${found.version}，当前 v${found.currentVersion ?? systemRef.current?.app_version ?? ''}`,
            action: { label: '去安装', run: () => setView('settings') },
          });
        }
      } catch {
        /* the update check never bothers the user */
      }
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      cancelled = true;
      window.clearTimeout(timer);
    };
  }, [systemKnown, setNotice]);

  // Backend events: rows follow instance events; the rest only for the selection.
  const liveHandler = useRef(null);
  const liveData = useLiveData(selected, reportError, liveHandler);

  // The health pulses and the topology's moving edges show these; a change wakes them.
  const motionKey = useMemo(() => {
    const listed = rows.map((r) => `${r.id}:${r.status?.state}:${r.status?.fault ?? ''}:${r.health ?? ''}`);
    const summed = (dashboard.view?.instances ?? []).map((r) => `${r.id}:${r.state}:${r.fault ?? ''}:${r.health ?? ''}`);
    const peers = (liveData.live.peers ?? []).map((p) => `${p.key}:${JSON.stringify(p.cost)}`);
    return [view, ...listed, '|', ...summed, '|', ...peers].join(' ');
  }, [view, rows, dashboard.view, liveData.live.peers]);
  const motion = useMotion(motionKey);
  useEffect(
    () =>
      subscribe(
        (b) => b.listen,
        (event) => {
          if (!event || !alive.current) return;
          if (event.kind === 'instance') {
            if (event.view) setRows((rs) => upsertRow(rs, event.view));
            return;
          }
          const id = eventInstanceId(event);
          if (id === null || id !== selectedRef.current) return;
          if (event.kind === 'fault') {
            const error = toApiError(event.error ?? {});
            setNotice({ kind: 'error', text: `${error.code} ${error.message}`, error });
          } else {
            liveHandler.current?.(event);
          }
        },
      ),
    [setNotice],
  );

  // The window's close question arrives by event and by the page hook.
  useEffect(() => {
    const open = () => setCloseAsk(true);
    window.__quorbelOnCloseAsk = open;
    const unsubscribe = subscribe((b) => b.onCloseAsk, open);
    return () => {
      if (window.__quorbelOnCloseAsk === open) delete window.__quorbelOnCloseAsk;
      unsubscribe();
    };
  }, []);

  const runAction = useCallback(
    async (id, command) => {
      setBusyId(id);
      setNotice(null);
      try {
        const result = await command(id);
        if (alive.current) setRows((rs) => replaceRow(rs, result));
      } catch (err) {
        reportError(err);
      } finally {
        if (alive.current) setBusyId(null);
      }
    },
    [reportError, setNotice],
  );

  const ops = useMemo(() => {
    const rowOf = (id) => rowsRef.current.find((r) => r.id === id) ?? null;
    return {
      openDetail: (id) => {
        setSelectedId(id);
        setView('detail');
      },
      select: (id) => setSelectedId(id),
      importInvite: () => {
        setInstanceDialog({ mode: 'new' });
        setView('detail');
      },
      start: (id) => {
        const row = rowOf(id);
        if (needsElevation(row, systemRef.current)) setElevation({ id, name: row.name });
        else runAction(id, api.start);
      },
      stop: (id) => runAction(id, api.stop),
      restart: (id) => runAction(id, api.restart),
      remove: async (id) => {
        const name = rowOf(id)?.name ?? id;
        if (!(await ask({ title: `删除实例「${name}」？`, body: '配置与日志会一并移除，运行中的内核会被停止。', confirmLabel: '删除', danger: true }))) return;
        try {
          await api.remove(id);
          if (!alive.current) return;
          setRows((rs) => rs.filter((r) => r.id !== id));
          if (selectedRef.current === id) setSelectedId(null);
          setNotice({ kind: 'info', text: `已删除 ${name}` });
        } catch (err) {
          reportError(err);
        }
      },
      share: (id) => {
        if (rowOf(id)) setShareId(id);
      },
      newInstance: () => setInstanceDialog({ mode: 'new' }),
      editInstance: (row) => setInstanceDialog({ mode: 'edit', row }),
      openKernels: () => setView('kernels'),
      restartElevated,
      reportError,
    };
  }, [ask, reportError, restartElevated, runAction, setNotice]);

  // After the instance dialog saved: show the row, then maybe start it.
  const onInstanceSaved = useCallback(
    async (saved, startAfter) => {
      setInstanceDialog(null);
      setRows((rs) => upsertRow(rs, saved));
      setSelectedId(saved.id);
      setView('detail');
      if (!startAfter) {
        setNotice({ kind: 'info', text: `已保存 ${saved.name}` });
        return;
      }
      if (needsElevation(saved, systemRef.current)) {
        setNotice({ kind: 'info', text: `已创建 ${saved.name}，启动前需要管理员权限` });
        setElevation({ id: saved.id, name: saved.name });
        return;
      }
      try {
        const started = await api.start(saved.id);
        if (!alive.current) return;
        setRows((rs) => replaceRow(rs, started));
        setNotice({ kind: 'info', text: `已创建并启动 ${saved.name}` });
      } catch (err) {
        if (alive.current) setNotice({ kind: 'error', text: `${saved.name} 已创建，但启动失败：${formatError(err)}` });
      }
    },
    [setNotice],
  );

  const quit = async () => {
    const ok = await ask({ title: '退出 Quorbel？', body: `正在运行的实例会被逐一停止（内核正常收尾），然后退出程序。\n${hideChoice.quitNote}`, confirmLabel: '退出', danger: true });
    if (ok) api.quitApp().catch(() => {});
  };

  const closeAskDone = (command) => {
    setCloseAsk(false);
    command().catch((err) => reportError(err));
  };

  const shareRow = shareId ? rows.find((r) => r.id === shareId) : null;
  const shell = { system, kernels, kernelVersion, rows, kernelAddresses, selected, busyId, ops, filter, setFilter, knownUpdate, theme, setView, liveHandler, onInstanceSaved };

  return (
    <div className="legacy-app" data-route="legacy" data-resolved-theme={theme.resolved} data-motion={motion.live ? 'live' : 'rest'} {...motion.wakeProps}>
      <NavRail view={view} setView={setView} selected={selected} kernelVersion={kernelVersion} openServers={() => setServersOpen(true)} />
      <main className="appmain" data-view={view}>
        <TopBar
          view={view}
          demo={demo}
          counts={counts}
          theme={theme}
          onLamp={() => {
            setView('dashboard');
            setFilter('alert');
          }}
          onCycleTheme={() => theme.setPref(THEME_CYCLE[theme.pref] ?? 'light')}
          onQuit={quit}
          onNew={ops.newInstance}
        />
        <NoticeBanner notice={notice} onClose={() => setNotice(null)} />
        <div className="view-body">
          {view === 'dashboard' ? <Dashboard shell={shell} data={dashboard} /> : null}
          {view === 'detail' ? <DetailView shell={shell} liveData={liveData} /> : null}
          {view === 'kernels' ? <KernelsView onChanged={() => readKernels()} /> : null}
          {view === 'services' ? <ServicesView shell={shell} /> : null}
          {view === 'acl' ? <AclView shell={shell} /> : null}
          {view === 'members' ? <MembersView shell={shell} /> : null}
          {view === 'settings' ? <SettingsView shell={shell} /> : null}
        </div>
      </main>
      {instanceDialog ? (
        <InstanceDialog editing={instanceDialog.mode === 'edit' ? instanceDialog.row : null} onClose={() => setInstanceDialog(null)} onSaved={onInstanceSaved} />
      ) : null}
      {serversOpen ? <ServersDialog onClose={() => setServersOpen(false)} /> : null}
      {shareRow ? <ShareDialog row={shareRow} onClose={() => setShareId(null)} /> : null}
      {elevation ? (
        <ElevationPrompt
          name={elevation.name}
          onCancel={() => setElevation(null)}
          onElevate={() => {
            setElevation(null);
            restartElevated();
          }}
        />
      ) : null}
      {closeAsk ? (
        <CloseAskDialog
          onCancel={() => setCloseAsk(false)}
          onQuit={() => closeAskDone(api.quitAndStopAll)}
          onHide={() => closeAskDone(api.hideMainWindow)}
        />
      ) : null}
      <ConfirmOutlet dialog={ConfirmDialog} />
    </div>
  );
}
