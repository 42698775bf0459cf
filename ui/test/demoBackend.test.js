import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDemoBackend } from '../src/theme/demo/backend.js';
import { createPageData } from '../src/theme/demo/seed.js';
import { defaultEnv } from '../src/theme/demo/env.js';
import { parseShareLink } from '../src/theme/shareLink.js';
import { formatError, toApiError } from '../src/theme/errors.js';

const LOAD = Date.UTC(2026, 0, 5, 8, 0, 0);

let demo;
let page;
beforeEach(() => {
  vi.useFakeTimers({ now: LOAD });
  page = createPageData(defaultEnv);
  demo = createDemoBackend({ page, env: defaultEnv });
});
afterEach(() => vi.useRealTimers());

const call = (cmd, args) => demo.call(cmd, args);
const rejection = (cmd, args) => call(cmd, args).then(() => expect.unreachable(`${cmd} should fail`), (e) => e);

describe('demo failures', () => {
  it.each([
    ['add_server', { input: { name: ' ', addr: 'tcp://a:1' } }, 'B0001: 服务器名不能为空'],
    ['add_server', { input: { name: 'x', addr: 'nas.local:11010' } }, 'B0001: 地址要写成 tcp://主机:端口'],
    ['add_server', { input: { name: '公共节点', addr: 'tcp://a:1' } }, 'B0001: 同名服务器已存在'],
    ['update_server', { serverId: 'nope', input: { name: 'x', addr: 'y' } }, 'B0001: 服务器不存在'],
    ['update_server', { serverId: 'srv-demo-2', input: { name: '公共节点', addr: 'y' } }, 'B0001: 同名服务器已存在'],
    ['remove_server', { serverId: 'nope' }, 'B0001: 服务器不存在'],
    ['add_service', { input: { name: '', host: 'h' } }, 'B0001: 服务名不能为空'],
    ['add_service', { input: { name: 'n', host: ' ' } }, 'B0001: 主机不能为空'],
    ['add_service', { input: { name: '开发机 SSH', host: 'h', port: 22 } }, 'B0001: 同名服务已存在'],
    ['open_service', { serviceId: 'nope' }, 'B0001: 服务不存在'],
    ['upsert_acl_rule', { input: { name: ' ' } }, 'B1005: 规则名不能为空'],
    ['upsert_acl_rule', { input: { name: '阻止远程桌面' } }, 'B1005: 同名规则已存在'],
    ['upsert_acl_rule', { ruleId: 'nope', input: { name: 'fresh' } }, 'B1005: 规则不存在'],
    ['upsert_member', { memberId: 'nope', input: { name: 'fresh' } }, 'B1005: 成员不存在'],
    ['invite_member', { memberId: 'nope', instanceId: 'inst-home' }, 'B1005: 成员不存在'],
  ])('%s %j fails with the plain text %s', async (cmd, args, text) => {
    const err = await rejection(cmd, args);
    expect(err).toBeInstanceOf(Error);
    expect(err).not.toHaveProperty('code');
    expect(err.message).toBe(text);
    expect(formatError(err)).toBe(text);
    expect(toApiError(err).code).toBe('B1900');
  });

  it.each([
    ['get_instance', { instanceId: 'x' }, { code: 'B1004', message: '实例 x 不存在' }],
    ['share_instance', { instanceId: 'x' }, { code: 'B1004', message: '找不到该实例' }],
    ['download_kernel', { input: { version: '9.9.9' } }, { code: 'E1001', message: '版本 9.9.9 不在远端目录里' }],
    ['set_default_kernel', { version: '9.9.9' }, { code: 'E1001', message: '内核 9.9.9 未安装' }],
    ['uninstall_kernel', { version: '2.6.4' }, { code: 'E3001', message: '内核 2.6.4 是默认内核，先切换默认' }],
    ['probe_endpoints', { targets: [] }, { code: 'B1006', message: '未知命令 probe_endpoints' }],
    ['quit_app', undefined, { code: 'B1006', message: '未知命令 quit_app' }],
    ['updater_enabled', undefined, { code: 'B1006', message: '未知命令 updater_enabled' }],
    ['toString', undefined, { code: 'B1006', message: '未知命令 toString' }],
  ])('%s fails with the record %j', async (cmd, args, record) => {
    const err = await rejection(cmd, args);
    expect(err).toEqual(record);
    expect(formatError(err)).toBe(`${record.code} ${record.message}`);
  });

  it('changes nothing when a call fails', async () => {
    const before = await call('list_servers');
    await rejection('add_server', { input: { name: '公共节点', addr: 'tcp://a:1' } });
    expect(await call('list_servers')).toEqual(before);
  });
});

describe('demo books', () => {
  it('accepts on update what it refuses on add, and renaming a service to its own name', async () => {
    const list = await call('update_server', { serverId: 'srv-demo-1', input: { name: ' ', addr: 'nas.local:1' } });
    expect(list.find((s) => s.id === 'srv-demo-1')).toMatchObject({ name: '', addr: 'nas.local:1' });
    const svc = await call('update_service', { serviceId: 'svc-demo-3', input: { name: '开发机 SSH', host: 'h', port: 2222 } });
    expect(svc.find((s) => s.id === 'svc-demo-3')).toMatchObject({ address: 'h:2222', instance_name: 'game-relay' });
  });

  it('keeps books sorted by name after changes and answers copies', async () => {
    const list = await call('add_server', { input: { name: ' A 节点 ', addr: ' tcp://a:1 ', note: ' n ' } });
    expect(list.map((s) => s.name)).toEqual([...list.map((s) => s.name)].sort((a, b) => a.localeCompare(b, 'zh-CN')));
    const added = list.find((s) => s.name === 'A 节点');
    expect(added).toMatchObject({ addr: 'tcp://a:1', note: 'n', created_at: '2026-01-05T08:00:00.000Z' });
    expect(added.id).toMatch(/^srv-[0-9a-z]{8}$/);
    list.length = 0;
    expect(await call('list_servers')).toHaveLength(3);
  });

  it('turns an any-protocol rule into a port-less script line and leaves disabled rules out', async () => {
    expect((await call('apply_acl')).applied).toBe(2);
    const rules = await call('upsert_acl_rule', { input: { name: '全部放行', protocol: 'any', localPort: 8080, remoteCidr: ' 10.1.0.0/16 ' } });
    const rule = rules.find((r) => r.name === '全部放行');
    expect(rule).toMatchObject({ local_port: null, port_label: 'any', enabled: true, action: 'allow', direction: 'in', remote_cidr: '10.1.0.0/16' });
    const script = (await call('preview_acl')).split('\n');
    expect(script).toHaveLength(3);
    const line = script.find((l) => l.includes(rule.id));
    expect(line).not.toMatch(/dport|sport|l4proto/);
    expect(script.some((l) => l.includes('acl-demo-3'))).toBe(false);
    expect(script.find((l) => l.includes('acl-demo-2'))).toMatch(/tcp dport 3389 drop/);
  });

  it.each([
    ['svc-demo-1', 'http://10.126.126.5:5000'],
    ['svc-demo-2', '10.126.126.20:3389'],
    ['svc-demo-3', 'ssh -p 22 dev@10.126.126.31'],
  ])('copy text of %s', async (id, want) => {
    expect(await call('service_copy_text', { serviceId: id })).toBe(want);
  });

  it('records an invitation without re-sorting and answers the fixed demo link', async () => {
    const res = await call('invite_member', { memberId: 'mem-demo-3', instanceId: 'inst-office', includeSecret: 1 });
    expect(res.link).toBe('qrb://demo-invite-mem-demo-3');
    expect(res.includes_secret).toBe(true);
    expect(res.members.map((m) => m.id)).toEqual(['mem-demo-1', 'mem-demo-2', 'mem-demo-3']);
    expect(res.members[2]).toMatchObject({ instance_id: 'inst-office', instance_name: 'office-lan', last_invited_at: '2026-01-05T08:00:00.000Z' });
  });

  it('stores settings patches, raising a retention of 0 to 1', async () => {
    const s = await call('update_settings', { input: { logRetainDays: 0, autoStart: true } });
    expect(s).toMatchObject({ log_retain_days: 1, auto_start: true, resume_on_launch: true, default_kernel_version: '2.6.4' });
  });

  it('groups instances into networks with notes', async () => {
    await call('upsert_network', { input: { name: ' home-lan ', note: ' 家 ', cidr: ' ' } });
    const nets = await call('list_networks');
    expect(nets.map((n) => n.key)).toEqual(['game-relay', 'home-lan', 'lab-test', 'office-lan']);
    expect(nets[1]).toEqual({ key: 'home-lan', name: 'home-lan', instance_ids: ['inst-home', 'inst-nas'], total: 2, running: 2, note: '家', cidr: null });
  });
});

describe('demo instances', () => {
  it('defaults to inst-home and creates from the template', async () => {
    expect((await call('get_instance', {})).name).toBe('home-lan');
    const inst = await call('create_instance', { input: {} });
    expect(inst).toMatchObject({
      id: `inst-${LOAD}`,
      name: 'new-instance',
      network_name: 'new-instance',
      kind: 'tun',
      ipv4: '10.126.126.20',
      state_label: '已创建',
      health: 'down',
      status: { state: 'created', rpc_port: 0, since: '2026-01-05T08:00:00Z' },
    });
    expect(inst).not.toHaveProperty('running');
    expect(inst.status).not.toHaveProperty('pid');
    expect(inst.peers).toHaveLength(1);
  });

  it('applies only well-typed patch keys', async () => {
    const inst = await call('update_instance', {
      instanceId: 'inst-office',
      patch: { name: 'renamed', kind: 'bogus', ipv4: '', socks5Port: 1080, peers: ['tcp://x:1'], dhcp: 'yes' },
    });
    expect(inst).toMatchObject({ name: 'renamed', kind: 'tun', socks5_port: 1080, peers: [{ uri: 'tcp://x:1' }], dhcp: false });
    expect(inst).not.toHaveProperty('ipv4');
  });

  it('shares a link that carries the demo secret only when asked', async () => {
    const withSecret = await call('share_instance', { instanceId: 'inst-office', includeSecret: true });
    expect(withSecret.includes_secret).toBe(true);
    expect(parseShareLink(withSecret.link)).toMatchObject({ name: 'office-lan', ipv4: '10.144.7.21', secret: 'trial-peer-passcode' });
    const without = await call('share_instance', { instanceId: 'inst-office', includeSecret: false });
    expect(without.includes_secret).toBe(false);
    expect(parseShareLink(without.link)).not.toHaveProperty('secret');
  });

  it('summarises the seeded instances', async () => {
    const sum = await call('dashboard_summary', { fast: true });
    expect(sum.instances.map((r) => [r.id, r.has_data])).toEqual([
      ['inst-home', true],
      ['inst-game', false],
      ['inst-office', false],
      ['inst-nas', true],
      ['inst-lab', false],
    ]);
    expect(sum.totals).toMatchObject({ instances: 5, running: 3, idle: 2, faulted: 1, online: 6, p2p: 4, relay: 2 });
    expect(sum.sampling.fast).toBe(true);
    expect(sum.recent.map((e) => e.text)).toEqual([
      '运行中：已启动 · 10.126.126.10',
      '启动失败：监听端口被占用',
      '运行中：已启动 · 10.144.7.21',
      '运行中：已启动 · 10.126.126.30',
      '已停止：已停止',
    ]);
    expect(sum.recent[1]).toMatchObject({ level: 'warn', at_ms: LOAD - 37000 });
    const home = sum.instances[0];
    const [prev, last] = page.series.samples.slice(-2);
    expect(home.rate).toEqual({ tx_bps: last.tx_bytes - prev.tx_bytes, rx_bps: last.rx_bytes - prev.rx_bytes });
    expect(sum.totals.tx_bps).toBe(2 * home.rate.tx_bps);
  });

  it('zeroes a stopped live instance on the dashboard but keeps its seeded views', async () => {
    await call('stop_instance', { instanceId: 'inst-home' });
    const row = (await call('dashboard_summary', {})).instances[0];
    expect(row).toMatchObject({ state: 'stopped', rate: { tx_bps: 0, rx_bps: 0 }, online: 0, has_data: false });
    expect(row).not.toHaveProperty('avg_latency_ms');
    expect((await call('instance_topology', {})).peers).toHaveLength(3);
    expect((await call('instance_node', {})).hostname).toBe('quorbel-home');
    expect(await call('instance_routes', {})).toHaveLength(3);
    expect(await call('instance_detail', {})).toEqual({
      metrics: { id: 'inst-home', capacity: 300, samples: [], rate: { tx_bps: 0, rx_bps: 0 }, traffic_source: 'none' },
      topology: { id: 'inst-home', diff: { upserts: [], removed: [], online: 0, p2p: 0, relay: 0, unknown: 0 }, peers: [] },
      node: null,
    });
  });
});

describe('demo events', () => {
  it('ticks once a second while subscribed, with a topology event every 25th tick', async () => {
    const events = [];
    const unsubscribe = await demo.listen((e) => events.push(e));
    await vi.advanceTimersByTimeAsync(24_000);
    expect(events.map((e) => e.kind)).toEqual(Array(24).fill('metrics'));
    await vi.advanceTimersByTimeAsync(1000);
    expect(events.slice(24).map((e) => e.kind)).toEqual(['metrics', 'topology']);
    expect(events[25]).toMatchObject({ id: 'inst-home', diff: { upserts: [{ hostname: 'macbook', cost: 'p2p' }], online: 3 } });
    const m = events[0].sample;
    expect(m).toMatchObject({ id: 'inst-home', traffic_source: 'stats' });
    expect(m.tick.at_ms).toBe(LOAD + 1000);
    expect(page.series.samples).toHaveLength(145);
    unsubscribe();
    await vi.advanceTimersByTimeAsync(5000);
    expect(events).toHaveLength(26);
  });

  it('answers the same rates without a subscriber', async () => {
    const a = await call('dashboard_summary', {});
    await vi.advanceTimersByTimeAsync(5000);
    const b = await call('dashboard_summary', {});
    expect(b.instances[0].rate).toEqual(a.instances[0].rate);
  });

  it('plays a download after answering it at once', async () => {
    const progress = [];
    await demo.onKernelProgress((p) => progress.push(p));
    const rec = await call('download_kernel', { input: { version: '2.7.1' } });
    expect(rec).toMatchObject({ version: '2.7.1', channel: 'prerelease', origin: 'downloaded', is_stable: false });
    expect((await call('list_kernels')).map((k) => k.version)).toEqual(['2.6.4', '2.7.1']);
    expect((await call('list_remote_kernels')).find((r) => r.version === '2.7.1').installed).toBe(true);
    expect(progress).toEqual([]);
    await vi.advanceTimersByTimeAsync(180 * 13);
    expect(progress).toHaveLength(13);
    expect(progress.every((p) => p.stage === '下载中…')).toBe(true);
    expect(progress[0]).toMatchObject({ stage: '下载中…', downloaded: Math.floor(33128448 / 14), total: 33128448 });
    expect(progress[0].percent).toBeCloseTo(100 / 14, 9);
    await vi.advanceTimersByTimeAsync(180);
    expect(progress[13]).toEqual({ stage: '解压中…', downloaded: 33128448, total: 33128448, percent: 100 });
    await vi.advanceTimersByTimeAsync(349);
    expect(progress).toHaveLength(14);
    await vi.advanceTimersByTimeAsync(1);
    expect(progress[14].stage).toBe('导入中…');
    await vi.advanceTimersByTimeAsync(5000);
    expect(progress).toHaveLength(15);
  });

  it('restarts a running play on a new download and leaves it alone on a refused one', async () => {
    const progress = [];
    await demo.onKernelProgress((p) => progress.push(p));
    await call('download_kernel', { input: { version: '2.7.1' } });
    await vi.advanceTimersByTimeAsync(180 * 5);
    await rejection('download_kernel', { input: { version: '3.0.0' } });
    await vi.advanceTimersByTimeAsync(180);
    expect(progress).toHaveLength(6);
    await call('download_kernel', { input: { version: '2.6.4' } });
    await vi.advanceTimersByTimeAsync(180);
    expect(progress[6].percent).toBeCloseTo(100 / 14);
  });

  it('reports a new default kernel in the settings but not in system_info', async () => {
    await call('download_kernel', { input: { version: '2.7.1' } });
    expect(await call('set_default_kernel', { version: '2.7.1' })).toEqual({ default_kernel_version: '2.7.1' });
    expect((await call('get_settings')).default_kernel_version).toBe('2.7.1');
    expect((await call('system_info')).default_kernel_version).toBe('2.6.4');
    await expect(call('uninstall_kernel', { version: '2.6.4' })).rejects.toEqual({ code: 'E3001', message: '被实例占用：办公室' });
  });

  it('keeps only the newest progress handler', async () => {
    const a = [];
    const b = [];
    const offA = await demo.onKernelProgress((p) => a.push(p));
    await demo.onKernelProgress((p) => b.push(p));
    offA();
    await call('download_kernel', { input: { version: '2.6.4' } });
    await vi.advanceTimersByTimeAsync(180);
    expect(a).toHaveLength(0);
    expect(b).toHaveLength(1);
  });
});
