// The data behind the field screen: networks, the current one, its hub instance
// and devices, and the connect, disconnect, start and stop operations.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { getBackend } from '../../theme/backend.js';
import { useDashboard } from '../../theme/useDashboard.js';
import { deriveDevices, hubSummary, instancesOf, pickCurrentKey, primaryOf } from './model.js';
import { useInstanceDetail } from './useInstanceDetail.js';
import { leaseSeekers, useKernelAddresses, withKernelAddresses } from '../../theme/instanceAddress.js';

export function useFieldModel() {
  const dash = useDashboard(true);
  const [networks, setNetworks] = useState([]);
  const [networksError, setNetworksError] = useState(null);
  const [networksLoaded, setNetworksLoaded] = useState(false);
  const [currentKey, setCurrentKeyState] = useState(null);
  const [busy, setBusy] = useState(false);
  const [busyInstanceId, setBusyInstanceId] = useState(null);
  const [demo, setDemo] = useState(false);
  const keyRef = useRef(null);
  const busyRef = useRef(false);

  const setCurrentKey = useCallback((key) => {
    keyRef.current = key;
    setCurrentKeyState(key);
  }, []);

  const loadNetworks = useCallback(async () => {
    try {
      const list = await api.networks();
      const rows = Array.isArray(list) ? list : [];
      setNetworks(rows);
      setNetworksError(null);
      const next = pickCurrentKey(rows, keyRef.current);
      keyRef.current = next;
      setCurrentKeyState(next);
    } catch (err) {
      setNetworksError(err);
    } finally {
      setNetworksLoaded(true);
    }
  }, []);

  useEffect(() => {
    let live = true;
    loadNetworks();
    getBackend()
      .then((b) => live && setDemo(Boolean(b.demo)))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [loadNetworks]);

  const allInstances = useMemo(() => dash.view?.instances ?? [], [dash.view]);
  const network = useMemo(() => networks.find((n) => n.key === currentKey) ?? null, [networks, currentKey]);
  const currentInstances = useMemo(() => instancesOf(network, allInstances), [network, allInstances]);
  const primary = useMemo(() => primaryOf(currentInstances), [currentInstances]);
  const primaryId = primary?.id ?? null;
  const primaryRuns = primary?.state === 'running';
  const detailHook = useInstanceDetail(primaryId, primaryRuns);
  const detail = primary ? detailHook.detail : null;
  // Instances leased an address by their kernel (DHCP) show it where the profile has none.
  const kernelAddresses = useKernelAddresses(leaseSeekers(allInstances, (r) => r.state === 'running'));
  const devices = useMemo(
    () => deriveDevices(detail, withKernelAddresses(currentInstances, kernelAddresses), primary),
    [detail, currentInstances, kernelAddresses, primary],
  );
  const hub = useMemo(
    () => hubSummary({ network, currentInstances, devices, detail, primary }),
    [network, currentInstances, devices, detail, primary],
  );

  const refreshDetail = detailHook.refresh;
  const refreshDash = dash.refresh;
  const afterChange = useCallback(async () => {
    refreshDash();
    await loadNetworks();
    await refreshDetail();
  }, [refreshDash, loadNetworks, refreshDetail]);

  const toggleConnection = useCallback(async () => {
    if (!primary || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const running = currentInstances.filter((r) => r.state === 'running');
      if (running.length > 0) {
        await Promise.all(running.map((r) => api.stop(r.id)));
        await afterChange();
        return { failures: [] };
      }
      // Every instance of the network, the primary first and one after the other, so a
      // port the primary takes is refused to the next one rather than raced for; each
      // refusal is reported, none ends the connect.
      const order = [primary, ...currentInstances.filter((r) => r.id !== primary.id)];
      const failures = [];
      for (const r of order) {
        try {
          await api.start(r.id);
        } catch (err) {
          failures.push({ id: r.id, name: r.name, fault: r.fault ?? null, err });
        }
      }
      await afterChange();
      return { failures };
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, [primary, currentInstances, afterChange]);

  const single = useCallback(
    async (id, send) => {
      setBusyInstanceId(id);
      try {
        await send(id);
        await afterChange();
      } finally {
        setBusyInstanceId(null);
      }
    },
    [afterChange],
  );
  const startInstance = useCallback((id) => single(id, api.start), [single]);
  const stopInstance = useCallback((id) => single(id, api.stop), [single]);

  const refreshAll = useCallback(() => {
    refreshDash();
    loadNetworks();
    refreshDetail();
  }, [refreshDash, loadNetworks, refreshDetail]);

  return {
    loading: (dash.view === null && dash.error === null) || !networksLoaded,
    error: dash.error ?? networksError ?? null,
    demo,
    recentEvents: dash.view?.recent ?? [],
    networks,
    currentKey,
    network,
    currentInstances,
    allInstances,
    kernelAddresses,
    primary,
    detail,
    devices,
    hub,
    busy,
    busyInstanceId,
    setCurrentKey,
    toggleConnection,
    startInstance,
    stopInstance,
    refreshAll,
    loadNetworks,
  };
}
