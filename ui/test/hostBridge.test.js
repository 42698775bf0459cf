import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the shell's bridge object: records every call and answers from a table.
function installHost(answers = {}) {
  const calls = [];
  const listeners = new Map();
  const host = {
    call: vi.fn((kind, name, args) => {
      calls.push([kind, name, args]);
      const answer = answers[name];
      return typeof answer === 'function' ? answer(args) : Promise.resolve(answer ?? null);
    }),
    listen: vi.fn(async (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    }),
  };
  globalThis.window = { __QUORBEL_HOST__: host };
  return { host, calls, listeners };
}

beforeEach(() => vi.resetModules());
afterEach(() => {
  delete globalThis.window;
});

const load = () => import('../src/theme/index.js');

describe('bridge inside the host', () => {
  it('builds the argument objects of the command table', async () => {
    const { calls } = installHost();
    const { api } = await load();
    const member = { name: '小李', role: 'member', instanceId: null, note: '' };
    await api.upsertMember(member);
    await api.upsertMember(member, 'mem-1');
    await api.upsertAclRule({ name: 'r' });
    await api.dashboard();
    await api.shareInstance('inst-1');
    await api.inviteMember('mem-1', 'inst-1');
    await api.log('inst-1');
    await api.log('inst-1', 300);
    await api.systemInfo();
    await api.update('inst-1', { ipv4: '' });
    expect(calls).toEqual([
      ['cmd', 'upsert_member', { input: member }],
      ['cmd', 'upsert_member', { memberId: 'mem-1', input: member }],
      ['cmd', 'upsert_acl_rule', { input: { name: 'r' } }],
      ['cmd', 'dashboard_summary', { fast: false }],
      ['cmd', 'share_instance', { instanceId: 'inst-1', includeSecret: false }],
      ['cmd', 'invite_member', { memberId: 'mem-1', instanceId: 'inst-1', includeSecret: false }],
      ['cmd', 'instance_log', { instanceId: 'inst-1', lines: 200 }],
      ['cmd', 'instance_log', { instanceId: 'inst-1', lines: 300 }],
      ['cmd', 'system_info', {}],
      ['cmd', 'update_instance', { instanceId: 'inst-1', patch: { ipv4: '' } }],
    ]);
    expect(Object.keys(calls[0][2])).toEqual(['input']);
    expect(calls[1][2].input.instanceId).toBeNull();
  });

  it('shares one adapter and passes refusals through untouched', async () => {
    const refusal = { code: 'B1004', message: '找不到该实例', hint: '刷新列表后重试' };
    installHost({ get_instance: () => Promise.reject(refusal), start_instance: () => Promise.reject('invalid args') });
    const { getBackend, api, toApiError } = await load();
    const [a, b] = await Promise.all([getBackend(), getBackend()]);
    expect(a).toBe(b);
    expect(a.demo).toBe(false);
    await expect(api.getInstance('x')).rejects.toBe(refusal);
    const text = await api.start('x').catch((e) => e);
    expect(text).toBe('invalid args');
    expect(toApiError(text)).toMatchObject({ code: 'B1900', message: 'invalid args' });
  });

  it('hands event payloads to subscribers and ends a subscription cancelled early', async () => {
    const { listeners } = installHost();
    const { getBackend, subscribe } = await load();
    const backend = await getBackend();
    const got = [];
    await backend.listen((p) => got.push(p));
    await backend.onKernelProgress((p) => got.push(p));
    let asked = 0;
    await backend.onCloseAsk((...args) => got.push(['close', args.length, ++asked]));
    listeners.get('quorbel://event')({ kind: 'instance' });
    listeners.get('quorbel://kernel-progress')({ stage: '下载中…' });
    listeners.get('quorbel://close-ask')(null);
    expect(got).toEqual([{ kind: 'instance' }, { stage: '下载中…' }, ['close', 0, 1]]);

    listeners.clear();
    const stop = subscribe((b) => b.listen, () => {});
    stop();
    await vi.waitFor(() => expect(listeners.size).toBe(0));
  });

  it('sets the window theme through the plugin command', async () => {
    const { calls } = installHost();
    globalThis.document = { documentElement: { setAttribute: vi.fn(), removeAttribute: vi.fn() } };
    try {
      const { applyTheme } = await load();
      await applyTheme('dark');
      await applyTheme('system');
      expect(calls).toEqual([
        ['plugin', 'window|set_theme', { theme: 'dark' }],
        ['plugin', 'window|set_theme', { theme: null }],
      ]);
    } finally {
      delete globalThis.document;
    }
  });
});

describe('updates', () => {
  const offer = (version) => ({ version, currentVersion: '2.1.0', body: '修复若干问题', date: null });

  it('installs only the version the user was shown', async () => {
    let offered = offer('2.2.0');
    const { calls } = installHost({ updater_enabled: true, 'updater|check': () => Promise.resolve(offered) });
    const { checkForUpdate, installUpdate, isUpdaterEnabled } = await load();
    expect(await isUpdaterEnabled()).toBe(true);
    expect(await checkForUpdate()).toEqual({ version: '2.2.0', currentVersion: '2.1.0', notes: '修复若干问题' });

    offered = offer('2.3.0');
    expect(await installUpdate('2.2.0')).toEqual({
      installed: false,
      update: { version: '2.3.0', currentVersion: '2.1.0', notes: '修复若干问题' },
    });
    expect(calls.some(([, name]) => name === 'updater|download_and_install')).toBe(false);

    offered = null;
    expect(await installUpdate('2.3.0')).toEqual({ installed: false, update: null });

    offered = offer('2.3.0');
    expect((await installUpdate('2.3.0')).installed).toBe(true);
    expect(calls.at(-1)).toEqual(['plugin', 'updater|download_and_install', { version: '2.3.0' }]);
  });

  it('passes updater failures on unchanged', async () => {
    installHost({ 'updater|check': () => Promise.reject('signature mismatch') });
    const { checkForUpdate } = await load();
    await expect(checkForUpdate()).rejects.toBe('signature mismatch');
  });
});

describe('outside the host', () => {
  it('uses the demo backend and never asks about updates', async () => {
    globalThis.window = {};
    const { getBackend, isUpdaterEnabled, isInHost } = await load();
    expect(isInHost()).toBe(false);
    expect((await getBackend()).demo).toBe(true);
    expect(await isUpdaterEnabled()).toBe(false);
  });
});
