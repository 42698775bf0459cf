// Fixtures and a controllable fake host for the default interface's browser tests.
import assert from 'node:assert/strict';
import { callsOf, openPage } from './harness.mjs';

// Runs after the harness's fake host: answers from window.__answers (which tests may
// change at any time) and holds answers back while window.__hold[name] is set.
function controlHost(answers) {
  window.__answers = answers;
  window.__hold = {};
  window.__released = {};
  window.__seen = {};
  window.__toasts = [];
  new MutationObserver((list) => {
    for (const m of list) for (const node of m.addedNodes) if (node.classList?.contains('f3-toast')) window.__toasts.push(node.textContent);
  }).observe(document, { childList: true, subtree: true });
  const inner = window.__QUORBEL_HOST__;
  const innerCall = inner.call.bind(inner);
  inner.call = (kind, name, args) => {
    // Record through the harness's host, then answer from the live table.
    innerCall(kind, name, args).catch(() => {});
    // {seq: [...]} answers the n-th call with the n-th entry (the last one repeats);
    // {byId: {...}} answers by the call's instanceId.
    const n = (window.__seen[name] = (window.__seen[name] ?? 0) + 1) - 1;
    const answer = () => {
      const a = window.__answers[name];
      let value = a && Array.isArray(a.seq) ? a.seq[Math.min(n, a.seq.length - 1)] : a;
      if (value && value.byId) value = value.byId[args?.instanceId];
      if (value && 'err' in value) return Promise.reject(value.err);
      return Promise.resolve(value && 'ok' in value ? structuredClone(value.ok) : null);
    };
    if (!window.__hold[name]) return answer();
    return new Promise((resolve) => {
      (window.__released[name] ??= []).push(resolve);
    }).then(answer);
  };
  window.__emit = (event, payload) => (window.__hostListeners[event] ?? []).forEach((h) => h(payload));
}

export function row(id, name, state, extra = {}) {
  const labels = { running: '运行中', stopped: '已停止', faulted: '启动失败', created: '已创建', starting: '启动中' };
  return { id, name, kind: 'tun', state, state_label: labels[state] ?? state, ipv4: null, rate: { tx_bps: 0, rx_bps: 0 }, ...extra };
}

export function summary(rows, recent = []) {
  return { generated_at_ms: Date.now(), instances: rows, totals: { tx_bps: 0, rx_bps: 0 }, recent };
}

export function network(key, rows) {
  return { key, name: key, instance_ids: rows.map((r) => r.id), total: rows.length, running: rows.filter((r) => r.state === 'running').length, cidr: null };
}

export function peer(n, extra = {}) {
  return { key: `id:${n}`, hostname: `peer-${n}`, ipv4: `10.0.0.${n}`, cost: 'p2p', latency_ms: 5 + n, tunnel_proto: 'udp', role: 'user', ...extra };
}

export function detail(peers, extra = {}) {
  return {
    metrics: { samples: [], rate: { tx_bps: 0, rx_bps: 0 }, avg_latency_ms: 12 },
    topology: { peers },
    node: { ipv4: '10.0.0.1', version: '2.7.1-abc', listeners: ['udp://0.0.0.0:11010'] },
    ...extra,
  };
}

/** A page on the fake host whose answers start from `answers` (command → {ok}|{err}). */
export async function openField(h, answers, { width = 1360, height = 880, theme = 'light', colorScheme = 'light', clock = false } = {}) {
  const p = await openPage(h, { host: {}, storage: { 'quorbel.theme': theme }, colorScheme });
  await p.page.addInitScript(controlHost, answers);
  // A fake clock that still flows; tests jump it ahead to reach long timers.
  if (clock) await p.page.clock.install();
  p.page.setDefaultTimeout(8000);
  await p.page.setViewportSize({ width, height });
  await p.page.goto(h.url);
  await p.page.waitForSelector('[data-route="field"]');
  p.setAnswer = (name, value) => p.page.evaluate(([n, v]) => (window.__answers[n] = v), [name, value]);
  p.hold = (name) => p.page.evaluate((n) => (window.__hold[n] = true), name);
  p.release = (name) =>
    p.page.evaluate((n) => {
      window.__hold[n] = false;
      for (const r of window.__released[n] ?? []) r();
      window.__released[n] = [];
    }, name);
  p.callsOf = (name) => callsOf(p, name);
  p.emit = (event, payload) => p.page.evaluate(([e, v]) => window.__emit(e, v), [event, payload]);
  return p;
}

/**
 * One test on a fresh field page: fn(p, page) runs on it, then the page must have
 * seen no policy violation; the page is closed either way. waitForHub waits for the
 * hub card before fn.
 */
export async function runOnField(h, answers, { waitForHub = false, ...opts }, fn) {
  const p = await openField(h, answers, opts);
  try {
    if (waitForHub) await p.page.locator('.f3-hub').waitFor();
    await fn(p, p.page);
    assert.deepEqual(await p.violations(), []);
  } finally {
    await p.close();
  }
}
