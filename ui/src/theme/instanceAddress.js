// The virtual address an instance shows: its profile's fixed one, else the one its
// running kernel reports (a DHCP lease), else why there is none.
import { useEffect, useState } from 'react';
import { api } from './api.js';

export const KERNEL_ADDRESS_PERIOD_MS = 3000;
export const RELAY_ONLY = '仅中转';
export const AWAITING_ADDRESS = '等待分配';
export const NOT_RUNNING_ADDRESS = '未运行，启动后分配';

/** The kernel's own address from a node answer, without the prefix length; else null. */
export function kernelAddress(node) {
  if (!node || typeof node !== 'object') return null;
  if (typeof node.ipv4 === 'string' && node.ipv4 !== '') return node.ipv4;
  if (typeof node.ipv4_cidr === 'string' && node.ipv4_cidr !== '') return node.ipv4_cidr.replace(/\/\d+$/, '');
  return null;
}

/**
 * The address text of an instance: the profile's, else the kernel's, else "仅中转" for a
 * relay (which never gets one), "等待分配" for a TUN or proxy instance still waiting and
 * "未运行，启动后分配" for one that is not running (state given and neither running nor starting).
 */
export function addressText(profileIpv4, kernelIpv4, kind, state) {
  if (profileIpv4) return profileIpv4;
  if (kernelIpv4) return kernelIpv4;
  if (kind === 'relay') return RELAY_ONLY;
  return state === undefined || state === 'running' || state === 'starting' ? AWAITING_ADDRESS : NOT_RUNNING_ADDRESS;
}

/**
 * The address a network shows for itself (the hub card, the settings): its hub kernel's
 * own, else the hub profile's, else the network's range, else "—".
 */
export function networkAddress(node, primaryIpv4, cidr) {
  return kernelAddress(node) || primaryIpv4 || cidr || '—';
}

/** The ids, in a stable order, of running instances whose profile gives no address. */
export function leaseSeekers(rows, isRunning) {
  return (rows ?? [])
    .filter((r) => r && !r.ipv4 && isRunning(r))
    .map((r) => r.id)
    .sort();
}

/** Rows with the kernel's address filled in where the profile has none. */
export function withKernelAddresses(rows, addresses) {
  if (!addresses || Object.keys(addresses).length === 0) return rows;
  return rows.map((r) => (!r.ipv4 && addresses[r.id] ? { ...r, ipv4: addresses[r.id], ipv4_from_kernel: true } : r));
}

const sameAddresses = (a, b) => {
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
};

/**
 * Asks the running kernels of `ids` (instances without a profile address) for theirs,
 * at once and every 3 s while the page is visible; answers id → address.
 */
export function useKernelAddresses(ids) {
  const key = ids.join(',');
  const [addresses, setAddresses] = useState({});
  useEffect(() => {
    const wanted = key === '' ? [] : key.split(',');
    if (wanted.length === 0) {
      setAddresses((a) => (Object.keys(a).length === 0 ? a : {}));
      return undefined;
    }
    let live = true;
    let inFlight = false;
    const poll = () => {
      if (inFlight || (typeof document !== 'undefined' && document.visibilityState === 'hidden')) return;
      inFlight = true;
      Promise.all(wanted.map((id) => api.node(id).then((n) => [id, kernelAddress(n)], () => [id, null])))
        .then((pairs) => {
          if (!live) return;
          const next = Object.fromEntries(pairs.filter(([, a]) => a));
          setAddresses((prev) => (sameAddresses(prev, next) ? prev : next));
        })
        .finally(() => {
          inFlight = false;
        });
    };
    poll();
    const timer = window.setInterval(poll, KERNEL_ADDRESS_PERIOD_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [key]);
  return addresses;
}
