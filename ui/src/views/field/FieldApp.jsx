// The default interface: composes the field screen out of its panels, decides which
// one is open, routes every action to the model or a command, and reports results.
import '@fontsource-variable/manrope';
import './field.css';
import './sheets.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { subscribe } from '../../theme/backend.js';
import { errorCode, formatError } from '../../theme/errors.js';
import { useTheme } from '../../theme/themePref.js';
import { copyText, useHotkeys } from '../../focus/index.js';
import { ConfirmOutlet, ConfirmProvider } from '../../theme/ConfirmProvider.jsx';
import { CommandPalette } from './CommandPalette.jsx';
import { ConfirmDialog } from './ConfirmDialog.jsx';
import { DeviceDrawer, DeviceList } from './DeviceDrawer.jsx';
import { FieldView } from './FieldView.jsx';
import { InviteDialog } from './InviteDialog.jsx';
import { InstanceWorkbench } from './InstanceWorkbench.jsx';
import { KernelCenter } from './KernelCenter.jsx';
import { NetworkWorkbench } from './NetworkWorkbench.jsx';
import { NetworkSetupDialog } from './NetworkSetupDialog.jsx';
import { SettingsDrawer } from './SettingsDrawer.jsx';
import { CloseAskDialog, StartFailurePanel } from './StartFailurePanel.jsx';
import { TopBar } from './TopBar.jsx';
import { NARROW_PLACES, WIDE_PLACES, engineLabel, hiddenCount, placeDevices } from './model.js';
import { buildPaletteItems } from './paletteItems.js';
import { useToast, Toast } from './Toast.jsx';
import { useMediaQuery } from './useMediaQuery.js';
import { useFieldModel } from './useFieldModel.js';

const NARROW_QUERY = '(max-width: 1179px)';

// The fault of an instance as the backend reports it now; a failed lookup gives none.
async function lookupFault(id) {
  try {
    const rows = await api.listInstances();
    return rows?.find((r) => r.id === id)?.status?.fault ?? null;
  } catch {
    return null;
  }
}

export default function FieldApp() {
  return (
    <ConfirmProvider>
      <FieldScreen />
    </ConfirmProvider>
  );
}

function FieldScreen() {
  const model = useFieldModel();
  const theme = useTheme();
  const narrow = useMediaQuery(NARROW_QUERY);
  const { toast, notify } = useToast();

  const [selectedId, setSelectedId] = useState(null);
  const [listOpen, setListOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [kernelOpen, setKernelOpen] = useState(false);
  const [networkBenchOpen, setNetworkBenchOpen] = useState(false);
  const [bench, setBench] = useState({ id: null, tab: 'traffic' });
  const [invite, setInvite] = useState({ open: false, instanceId: null });
  const [setupMode, setSetupMode] = useState(null);
  const [failure, setFailure] = useState(null);
  const [retrying, setRetrying] = useState(false);
  const [closeAsk, setCloseAsk] = useState({ open: false, quitting: false });
  const [paletteOpen, setPaletteOpen] = useState(false);
  const listButtonRef = useRef(null);
  const listOpenRef = useRef(listOpen);
  listOpenRef.current = listOpen;
  const lastErrorRef = useRef(null);

  const { devices, primary, allInstances, network, hub } = model;
  const places = narrow ? NARROW_PLACES : WIDE_PLACES;
  const shown = useMemo(() => placeDevices(devices, places), [devices, places]);
  const selected = devices.find((d) => d.id === selectedId) ?? null;
  const networkName = network?.name || '当前网络';
  const instanceIds = useMemo(() => new Set(allInstances.map((r) => r.id)), [allInstances]);

  // Model errors become one toast per distinct text until they clear.
  useEffect(() => {
    if (!model.error) {
      lastErrorRef.current = null;
      return;
    }
    const text = formatError(model.error);
    if (text !== lastErrorRef.current) {
      lastErrorRef.current = text;
      notify(text, 'error');
    }
  }, [model.error, notify]);

  // The selection and the workbench follow the model.
  useEffect(() => {
    if (selectedId && !selected) setSelectedId(null);
  }, [selectedId, selected]);
  useEffect(() => {
    if (bench.id && !model.loading && !allInstances.some((r) => r.id === bench.id)) setBench((b) => ({ ...b, id: null }));
  }, [bench.id, model.loading, allInstances]);

  const openCloseAsk = useCallback(() => {
    setPaletteOpen(false);
    setCloseAsk({ open: true, quitting: false });
  }, []);
  useEffect(() => {
    window.__quorbelOnCloseAsk = openCloseAsk;
    const end = subscribe((b) => b.onCloseAsk, openCloseAsk);
    return () => {
      end();
      if (window.__quorbelOnCloseAsk === openCloseAsk) delete window.__quorbelOnCloseAsk;
    };
  }, [openCloseAsk]);

  const ops = useMemo(() => {
    const closeAllSheets = () => {
      setSelectedId(null);
      setListOpen(false);
      setSettingsOpen(false);
      setKernelOpen(false);
      setNetworkBenchOpen(false);
      setBench((b) => ({ ...b, id: null }));
    };
    return {
      selectDevice: (d) => setSelectedId(d.id),
      openSetup: (mode) => {
        closeAllSheets();
        setInvite({ open: false, instanceId: null });
        setSetupMode(mode);
      },
      openInvite: (id) => {
        const target = id ?? primary?.id ?? null;
        if (!target) {
          notify('当前网络没有可分享的实例。先创建或启动一个实例。', 'warning');
          return;
        }
        setSelectedId(null);
        setKernelOpen(false);
        setInvite({ open: true, instanceId: target });
      },
      openSettings: () => {
        setSelectedId(null);
        setListOpen(false);
        setKernelOpen(false);
        setNetworkBenchOpen(false);
        setBench((b) => ({ ...b, id: null }));
        setSettingsOpen(true);
      },
      openKernelCenter: () => {
        setSelectedId(null);
        setListOpen(false);
        setNetworkBenchOpen(false);
        setBench((b) => ({ ...b, id: null }));
        setInvite({ open: false, instanceId: null });
        setSetupMode(null);
        setKernelOpen(true);
      },
      openNetworkBench: () => {
        if (!network) {
          notify('还没有网络。先创建或加入一张网络。', 'warning');
          return;
        }
        closeAllSheets();
        setInvite({ open: false, instanceId: null });
        setNetworkBenchOpen(true);
      },
      openInstanceBench: (id, tab = 'traffic') => {
        setSettingsOpen(false);
        setKernelOpen(false);
        setInvite({ open: false, instanceId: null });
        setBench({ id, tab });
      },
      toggleList: () => {
        if (listOpenRef.current) {
          setListOpen(false);
          window.setTimeout(() => listButtonRef.current?.focus(), 0);
        } else {
          setSelectedId(null);
          setListOpen(true);
        }
      },
      goLegacy: () => {
        window.location.hash = '#/legacy';
      },
      selectNetwork: (key) => {
        setSelectedId(null);
        model.setCurrentKey(key);
      },
      toggleTheme: () => theme.setPref(theme.resolved === 'dark' ? 'light' : 'dark'),
      copy: async (text, label) => {
        const ok = await copyText(text);
        if (ok) notify(`${label}已复制`, 'success');
        else notify('复制失败，请手动选择', 'error');
      },
      askQuit: openCloseAsk,
    };
    // model.setCurrentKey is stable; the rest is read fresh on every render.
  }, [primary, network, notify, theme, openCloseAsk, model.setCurrentKey]);

  const showStartFailure = useCallback(async (id, name, err, rowFault, also = []) => {
    const fault = (await lookupFault(id)) ?? rowFault ?? null;
    setFailure({ instanceId: id, name, message: formatError(err), code: errorCode(err), fault, also });
  }, []);

  const toggleConnection = async () => {
    const wasConnected = hub.connected;
    try {
      const { failures = [] } = (await model.toggleConnection()) ?? {};
      if (failures.length === 0) {
        notify(wasConnected ? '已断开连接' : '已连接网络', wasConnected ? 'info' : 'success');
        return;
      }
      // The first refusal opens the panel; the others are listed in it, each by name.
      const [first, ...rest] = failures;
      const also = rest.map((f) => ({ name: f.name, message: formatError(f.err) }));
      await showStartFailure(first.id, first.name, first.err, first.fault, also);
    } catch (err) {
      notify(formatError(err), 'error');
    }
  };

  const onHubPrimary = () => {
    if (!primary) ops.goLegacy();
    else if (hub.connected) ops.openInvite(primary.id);
    else toggleConnection();
  };

  const startOne = async (id) => {
    const row = allInstances.find((r) => r.id === id);
    try {
      await model.startInstance(id);
      setFailure((f) => (f && f.instanceId === id ? null : f));
      notify('已启动本机实例', 'success');
    } catch (err) {
      await showStartFailure(id, row?.name ?? '实例', err, row?.fault);
    }
  };
  const stopOne = async (id) => {
    try {
      await model.stopInstance(id);
      notify('已停止本机实例', 'info');
    } catch (err) {
      notify(formatError(err), 'error');
    }
  };

  const retry = async () => {
    if (!failure || retrying) return;
    const f = failure;
    setRetrying(true);
    try {
      await api.start(f.instanceId);
      await model.loadNetworks();
      model.refreshAll();
      notify(`已启动「${f.name}」`, 'success');
      setFailure(null);
    } catch (err) {
      const row = allInstances.find((r) => r.id === f.instanceId);
      const fault = (await lookupFault(f.instanceId)) ?? row?.fault ?? f.fault ?? null;
      setFailure({ ...f, message: formatError(err), code: errorCode(err), fault });
    } finally {
      setRetrying(false);
    }
  };

  const instanceCreated = async (view, startError, startCode) => {
    await model.loadNetworks();
    model.setCurrentKey(view.network_name || view.name);
    model.refreshAll();
    if (startError) {
      const fault = (await lookupFault(view.id)) ?? view.status?.fault ?? null;
      setFailure({ instanceId: view.id, name: view.name, message: startError, code: startCode ?? null, fault });
    } else {
      notify(`已创建「${view.name}」`, 'success');
    }
  };

  const deleteInstance = async (id) => {
    await api.remove(id);
    setBench((b) => ({ ...b, id: null }));
    setSelectedId(null);
    setFailure((f) => (f && f.instanceId === id ? null : f));
    model.refreshAll();
    await model.loadNetworks();
    notify('已删除实例', 'success');
  };

  const restartElevated = async () => {
    try {
      await api.restartElevated();
    } catch (err) {
      notify(formatError(err), 'error');
    }
  };

  const hideWindow = async () => {
    setCloseAsk({ open: false, quitting: false });
    try {
      await api.hideMainWindow();
    } catch (err) {
      notify(formatError(err), 'error');
    }
  };
  const quitAll = async () => {
    if (closeAsk.quitting) return;
    setCloseAsk({ open: true, quitting: true });
    try {
      await api.quitAndStopAll();
      setCloseAsk((c) => ({ ...c, quitting: false }));
    } catch (err) {
      setCloseAsk((c) => ({ ...c, quitting: false }));
      notify(formatError(err), 'error');
    }
  };

  useHotkeys([
    {
      key: 'k',
      mod: true,
      allowInInput: true,
      handler: (e) => {
        e.preventDefault();
        setPaletteOpen(true);
      },
    },
  ]);

  // Escape closes the list when no panel above it handles the key itself.
  const escapeState = { listOpen, drawer: Boolean(selected), settingsOpen, invite: invite.open, paletteOpen };
  const escapeRef = useRef(escapeState);
  escapeRef.current = escapeState;
  useEffect(() => {
    const onKey = (e) => {
      const s = escapeRef.current;
      if (e.key !== 'Escape' || e.defaultPrevented || !s.listOpen) return;
      if (s.drawer || s.settingsOpen || s.invite || s.paletteOpen) return;
      ops.toggleList();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [ops]);

  const paletteItems = buildPaletteItems({
    devices,
    primary,
    themeResolved: theme.resolved,
    ops,
    notify,
    refreshAll: model.refreshAll,
    openList: () => {
      setListOpen(true);
    },
  });

  return (
    <div
      className={`ui-v3${listOpen ? ' f3-list-open' : ''}${narrow ? ' f3-narrow' : ''}`}
      data-route="field"
      data-resolved-theme={theme.resolved}
    >
      <FieldView
        devices={shown}
        hub={hub}
        selectedId={selectedId}
        loading={model.loading}
        hasNetwork={Boolean(network)}
        hasPrimary={Boolean(primary)}
        busy={model.busy}
        onSelect={ops.selectDevice}
        onHubPrimary={onHubPrimary}
        onToggleConnection={toggleConnection}
        onManage={ops.openNetworkBench}
        onCreateNetwork={() => ops.openSetup('create')}
        onJoinNetwork={() => ops.openSetup('join')}
        onRefresh={model.refreshAll}
      />
      <TopBar
        network={network}
        networks={model.networks}
        currentKey={model.currentKey}
        recentEvents={model.recentEvents}
        instanceIds={instanceIds}
        hub={hub}
        demo={model.demo}
        engine={engineLabel(model.detail)}
        deviceCount={devices.length}
        hiddenCount={hiddenCount(devices, places)}
        listOpen={listOpen}
        listButtonRef={listButtonRef}
        themeResolved={theme.resolved}
        onSelectNetwork={ops.selectNetwork}
        onOpenCommand={() => setPaletteOpen(true)}
        onOpenList={ops.toggleList}
        onOpenSettings={ops.openSettings}
        onManage={ops.openNetworkBench}
        onCreateNetwork={() => ops.openSetup('create')}
        onJoinNetwork={() => ops.openSetup('join')}
        onShare={() => ops.openInvite()}
        onToggleTheme={ops.toggleTheme}
      />
      <DeviceList open={listOpen} devices={devices} networkName={networkName} onClose={ops.toggleList} onSelect={ops.selectDevice} />
      <DeviceDrawer
        device={selected}
        networkName={networkName}
        detail={model.detail}
        busy={model.busy || model.busyInstanceId !== null}
        onClose={() => setSelectedId(null)}
        onCopy={ops.copy}
        onStart={startOne}
        onStop={stopOne}
        onOpenDetail={(id) => ops.openInstanceBench(id, 'traffic')}
      />
      <SettingsDrawer
        open={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        network={network}
        instances={model.currentInstances}
        primary={primary}
        address={hub.ip}
        theme={theme}
        onOpenNetworkBench={ops.openNetworkBench}
        onOpenKernelCenter={ops.openKernelCenter}
        kernelCenterOpen={kernelOpen}
        onAskQuit={ops.askQuit}
        onLegacy={ops.goLegacy}
        notify={notify}
      />
      <KernelCenter open={kernelOpen} onClose={() => setKernelOpen(false)} notify={notify} />
      <NetworkWorkbench
        open={networkBenchOpen}
        onClose={() => setNetworkBenchOpen(false)}
        network={network}
        hub={hub}
        currentInstances={model.currentInstances}
        allInstances={allInstances}
        kernelAddresses={model.kernelAddresses}
        primary={primary}
        busyInstanceId={model.busyInstanceId}
        onStart={startOne}
        onStop={stopOne}
        onOpenInstance={(id) => ops.openInstanceBench(id, 'traffic')}
        onShare={() => ops.openInvite()}
        onSaved={() => model.loadNetworks()}
        onLegacy={ops.goLegacy}
        notify={notify}
      />
      <InstanceWorkbench
        open={bench.id !== null}
        instanceId={bench.id}
        initialTab={bench.tab}
        onClose={() => setBench((b) => ({ ...b, id: null }))}
        row={allInstances.find((r) => r.id === bench.id) ?? null}
        kernelAddresses={model.kernelAddresses}
        networkName={network?.name || '当前网络'}
        busyInstanceId={model.busyInstanceId}
        onStart={startOne}
        onStop={stopOne}
        onShare={(id) => ops.openInvite(id)}
        onChanged={() => {
          model.refreshAll();
          model.loadNetworks();
        }}
        onDelete={deleteInstance}
        onLegacy={ops.goLegacy}
        notify={notify}
      />
      <InviteDialog
        open={invite.open}
        instanceId={invite.instanceId}
        networkName={networkName}
        onClose={() => setInvite({ open: false, instanceId: null })}
        onNotify={notify}
      />
      <NetworkSetupDialog
        open={setupMode !== null}
        initialMode={setupMode ?? 'create'}
        networks={model.networks}
        onClose={() => setSetupMode(null)}
        onComplete={instanceCreated}
      />
      <StartFailurePanel
        failure={failure}
        busy={retrying}
        onClose={() => {
          if (!retrying) setFailure(null);
        }}
        onRetry={retry}
        onOpenDetail={(tab) => {
          const id = failure?.instanceId;
          setFailure(null);
          if (id) ops.openInstanceBench(id, tab);
        }}
        onOpenKernelCenter={() => {
          setFailure(null);
          ops.openKernelCenter();
        }}
        onRestartElevated={restartElevated}
      />
      <CommandPalette open={paletteOpen} onClose={() => setPaletteOpen(false)} items={paletteItems} />
      <CloseAskDialog
        open={closeAsk.open}
        quitting={closeAsk.quitting}
        onCancel={() => {
          if (!closeAsk.quitting) setCloseAsk({ open: false, quitting: false });
        }}
        onHide={hideWindow}
        onQuit={quitAll}
      />
      <ConfirmOutlet dialog={ConfirmDialog} />
      <Toast toast={toast} />
    </div>
  );
}
