// The workbenches against the fake host: each tab's requests and answers, the
// instance editor's patch, members, services and local rules.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answerConfirm, useHarness } from './harness.mjs';
import { detail, network, row, runOnField, summary } from './fieldHost.mjs';

const h = useHarness();

const hub = row('hub', 'home-hub', 'running', { ipv4: '10.0.0.1' });
const nas = row('nas', 'nas-box', 'stopped', { kind: 'proxy', state_label: '已停止', since: '2026-12-30T08:00:00Z', restart_count: 2 });
const other = row('oth', 'far-away', 'running', { network_name: 'work' });
const rows = [hub, nas, other];
const nasView = {
  id: 'nas',
  name: 'nas-box',
  network_name: 'home',
  kind: 'proxy',
  dhcp: true,
  socks5_port: 1080,
  kernel_version: '2.6.4',
  hostname: 'box',
  has_secret: true,
  listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false },
  peers: ['tcp://a:1', 'tcp://b:1', 'tcp://c:1', 'tcp://d:1', 'tcp://e:1'].map((uri) => ({ uri })),
  proxy_networks: [{ cidr: '192.168.7.0/24' }],
  dir: '/home/u/.quorbel/instances/nas',
  status: { id: 'nas', state: 'stopped' },
};

function answers(more = {}) {
  return {
    dashboard_summary: { ok: summary(rows) },
    list_networks: { ok: [{ ...network('home', [hub, nas]), note: '', cidr: '10.126.126.0/24' }, network('work', [other])] },
    instance_detail: { ok: detail([]) },
    list_instances: { ok: [] },
    list_servers: { ok: [] },
    list_kernels: { ok: [{ version: '2.6.4', channel: 'stable', is_stable: true }] },
    get_instance: { ok: nasView },
    ...more,
  };
}

const withField = (ans, fn) => runOnField(h, ans, { waitForHub: true }, fn);

async function openInstanceBench(page) {
  await page.locator('.f3-device', { hasText: 'nas-box' }).click();
  await page.getByRole('button', { name: '更多详情' }).click();
  await page.locator('.f3-bench').waitFor();
}

async function openNetworkTab(page, tab) {
  await page.getByRole('button', { name: '打开网络工作台' }).click();
  await page.locator('.f3-nbench').waitFor();
  if (tab) await page.getByRole('tab', { name: tab }).click();
}

describe('instance workbench', () => {
  it('traffic, routes and log tabs: their requests, answers and refusals', async () => {
    const routes = [
      { ipv4: '', hostname: '', proxy_cidrs: [], next_hop_ipv4: '', next_hop_hostname: '', cost: 'p2p', path_len: 1, path_latency_ms: 4 },
      { ipv4: '10.0.0.9', hostname: 'relay-box', proxy_cidrs: ['192.168.9.0/24'], next_hop_ipv4: '10.0.0.2', next_hop_hostname: 'nas', cost: 'relay', path_len: 2, next_hop_latency_ms: 60 },
    ];
    const log = { path: '/home/u/.quorbel/instances/nas/logs/core.log', lines: ['line one', 'line two'], truncated: true };
    await withField(answers({ instance_routes: { ok: routes }, instance_log: { ok: log } }), async (p, page) => {
      await openInstanceBench(page);
      const sheet = page.locator('.f3-bench');
      assert.equal(await sheet.locator('h2').textContent(), 'nas-box');
      assert.equal(await sheet.locator('.f3-ws-head .f3-sub').textContent(), '已停止 · home · SOCKS5');
      // Stopped with no sample: the note does not promise one.
      await sheet.getByText('实例未运行，还没有采样；启动后每 1.5 秒采样一次。').waitFor();
      await sheet.getByText('实例未运行，启动后才有实时流量。').waitFor();
      await page.waitForTimeout(1700);
      assert.equal((await p.callsOf('instance_detail')).filter((c) => c.args.instanceId === 'nas').length, 1, 'a stopped instance is not polled');

      await sheet.getByRole('tab', { name: '路由' }).click();
      await sheet.locator('.f3-routes li').first().waitFor();
      assert.deepEqual(await sheet.locator('.f3-routes li').first().locator('span').allTextContents(), ['下一跳 直连', '路径 1 跳', '延迟 4.0 ms', '直连']);
      assert.equal(await sheet.locator('.f3-routes li strong').first().textContent(), '未知目标');
      assert.match(await sheet.locator('.f3-routes li').nth(1).textContent(), /relay-box10\.0\.0\.9192\.168\.9\.0\/24下一跳 nas路径 2 跳延迟 60\.0 ms中继/);
      assert.deepEqual((await p.callsOf('instance_routes')).map((c) => c.args), [{ instanceId: 'nas' }]);
      await p.setAnswer('instance_routes', { err: { code: 'B1002', message: '实例未在运行', hint: '先启动实例' } });
      await sheet.getByRole('button', { name: '刷新' }).click();
      await sheet.locator('.f3-callout.is-error').filter({ hasText: 'B1002 实例未在运行 — 先启动实例' }).waitFor();
      await page.getByRole('alert').filter({ hasText: 'B1002 实例未在运行' }).waitFor();

      await sheet.getByRole('tab', { name: '日志' }).click();
      await sheet.locator('.f3-log-lines').waitFor();
      assert.equal(await sheet.locator('.f3-log-lines').textContent(), 'line one\nline two');
      assert.equal(await sheet.locator('.f3-log .f3-note').textContent(), '/home/u/.quorbel/instances/nas/logs/core.log · 已截断');
      assert.deepEqual((await p.callsOf('instance_log')).map((c) => c.args), [{ instanceId: 'nas', lines: 300 }]);
    });
  });

  it('after a start that failed before the instance ever ran: no sample promised, the log an empty state', async () => {
    const fresh = row('nas', 'nas-box', 'faulted', { kind: 'proxy' });
    const noLog = { err: { code: 'B1005', message: '暂无日志', hint: '启动实例后会自动生成日志' } };
    const refused = { err: { code: 'E2002', message: '端口已被占用', hint: '在实例设置里更换监听端口' } };
    await withField(
      answers({ dashboard_summary: { ok: summary([hub, fresh, other]) }, start_instance: refused, instance_log: noLog, list_instances: { ok: [{ id: 'nas', status: { state: 'faulted', fault: 'port_conflict' } }] } }),
      async (p, page) => {
        await page.locator('.f3-device', { hasText: 'nas-box' }).click();
        await page.getByRole('button', { name: '启动本机实例' }).click();
        const panel = page.locator('.f3-start-failure');
        await panel.getByRole('button', { name: '查看日志' }).click();
        const sheet = page.locator('.f3-bench');
        await sheet.getByText('还没有日志：实例启动后会自动生成。').waitFor();
        assert.equal(await sheet.getByText('日志还是空的。').count(), 0);
        assert.equal(await sheet.locator('.f3-callout.is-error').count(), 0);
        assert.equal(await page.evaluate(() => window.__toasts.filter((t) => t.includes('B1005')).length), 0);
        await sheet.getByRole('tab', { name: '流量' }).click();
        await sheet.getByText('实例未运行，还没有采样；启动后每 1.5 秒采样一次。').waitFor();
        assert.equal(await sheet.getByText('实例未运行，下面是最后一次采样。').count(), 0);
      },
    );
  });

  it('a running instance: figures, the trend chart, polling while open, and the failed-poll warning', async () => {
    const runningNas = { ...nas, state: 'running', state_label: '运行中', ipv4: '10.0.0.5' };
    const samples = [
      { at_ms: 1, tx_bytes: 0, rx_bytes: 1000 },
      { at_ms: 2, tx_bytes: 50, rx_bytes: 1500 },
      { at_ms: 3, tx_bytes: 100, rx_bytes: 3000 },
    ];
    const nasDetail = (rate) => ({
      ...detail([{ key: 'id:2' }, { key: 'id:3' }]),
      metrics: { samples, capacity: 300, rate, avg_latency_ms: 12 },
      topology: { peers: [{ key: 'id:2' }, { key: 'id:3' }], diff: { online: 2, p2p: 1, relay: 1, unknown: 0 } },
    });
    const ans = answers({ dashboard_summary: { ok: summary([hub, runningNas, other]) }, instance_detail: { ok: nasDetail({ rx_bps: 1536, tx_bps: 512 }) } });
    await runOnField(h, ans, { waitForHub: true, clock: true }, async (p, page) => {
      await openInstanceBench(page);
      const sheet = page.locator('.f3-bench');
      await sheet.getByText('每 1.5 秒采样一次；窗口隐藏时暂停。').waitFor();
      await sheet.locator('.f3-trend').waitFor();
      const figures = () => sheet.locator('.f3-stat strong').allTextContents();
      assert.deepEqual(await figures(), ['1.5 kB/s', '512 B/s', '12.0 ms', '2']);
      assert.equal(await sheet.locator('.f3-trend path[stroke="var(--f3-accent)"]').getAttribute('d'), 'M 0.0 186.0 L 360.0 140.5 L 720.0 4.0');
      assert.equal(await sheet.locator('.f3-trend path[stroke="var(--f3-warning-fill)"]').getAttribute('d'), 'M 0.0 186.0 L 360.0 95.0 L 720.0 4.0');
      await sheet.getByText('3 个采样 · 容量 300').waitFor();
      assert.deepEqual(await sheet.locator('.f3-chips .f3-pill').allTextContents(), ['直连 1', '中继 1']);
      await sheet.getByText('2 个对端 · 采样瞬时值，不是计费流量').waitFor();

      const polls = async () => (await p.callsOf('instance_detail')).filter((c) => c.args.instanceId === 'nas').length;
      const first = await polls();
      await page.clock.fastForward(3000);
      await page.waitForFunction((n) => window.__hostCalls.filter((c) => c.name === 'instance_detail' && c.args.instanceId === 'nas').length >= n, first + 2);

      // A failed poll keeps the last figures and chart and says so until a poll succeeds.
      const warning = sheet.getByText('最近一次采样失败，正在等待下一次。');
      await p.setAnswer('instance_detail', { err: { code: 'B1900', message: '读取失败', hint: '' } });
      await page.clock.fastForward(1500);
      await warning.waitFor();
      assert.deepEqual(await figures(), ['1.5 kB/s', '512 B/s', '12.0 ms', '2']);
      assert.equal(await sheet.locator('.f3-trend').count(), 1);
      await p.setAnswer('instance_detail', { ok: nasDetail({ rx_bps: 3072, tx_bps: 512 }) });
      await page.clock.fastForward(1500);
      await warning.waitFor({ state: 'detached' });
      assert.equal((await figures())[0], '3.0 kB/s');

      // Closed, the workbench asks no more.
      await sheet.getByRole('button', { name: '关闭实例工作台' }).click();
      await sheet.waitFor({ state: 'detached' });
      const closed = await polls();
      await page.clock.fastForward(4500);
      await page.waitForTimeout(100);
      assert.equal(await polls(), closed);
    });
  });

  it('configuration: cards, chips, the editor’s patch without the secret, delete', async () => {
    const saved = { ...nasView, name: 'nas-renamed' };
    await withField(answers({ update_instance: { ok: saved }, remove_instance: { ok: null } }), async (p, page) => {
      await openInstanceBench(page);
      const sheet = page.locator('.f3-bench');
      await sheet.getByRole('tab', { name: '配置' }).click();
      await sheet.getByText('已配置（不显示明文）').waitFor();
      assert.deepEqual(await sheet.locator('.f3-chip').allTextContents(), ['tcp://a:1', 'tcp://b:1', 'tcp://c:1', 'tcp://d:1', '+1', '代理 192.168.7.0/24']);
      await sheet.getByText('11010 TCP · 11010 UDP · 0 WG · WS 关').waitFor();
      assert.deepEqual((await p.callsOf('get_instance')).map((c) => c.args), [{ instanceId: 'nas' }]);

      await sheet.getByRole('button', { name: '编辑配置' }).click();
      const editor = page.locator('.f3-editor-dialog');
      await editor.waitFor();
      assert.equal(await page.getByLabel('网络密钥').inputValue(), '');
      assert.equal(await page.getByLabel('SOCKS5 端口').inputValue(), '1080');
      await page.getByLabel('实例名 *').fill('nas-renamed');
      await page.getByLabel('TCP 监听').fill('abc');
      await page.getByLabel('UDP 监听').fill('');
      await page.getByLabel('代理网段（每行一个 CIDR）').fill('');
      await page.getByLabel('实例名 *').fill('  ');
      assert.equal(await editor.getByRole('button', { name: '保存' }).isDisabled(), true);
      await page.getByLabel('实例名 *').fill('nas-renamed');
      // A port that is not one is refused in the form, never replaced by a default.
      await editor.getByRole('button', { name: '保存' }).click();
      await editor.locator('[data-field="tcp"][aria-invalid="true"]').waitFor();
      assert.equal(await editor.locator('[data-field="udp"]').getAttribute('aria-invalid'), 'true');
      assert.equal((await p.callsOf('update_instance')).length, 0);
      await page.getByLabel('TCP 监听').fill('11020');
      await page.getByLabel('UDP 监听').fill('11021');
      await editor.getByRole('button', { name: '保存' }).click();
      await editor.waitFor({ state: 'detached' });
      await page.getByRole('status').filter({ hasText: '已保存「nas-renamed」' }).waitFor();
      const [call] = await p.callsOf('update_instance');
      assert.deepEqual(call.keys, ['instanceId', 'patch']);
      assert.equal(call.args.instanceId, 'nas');
      const { advanced, ...patch } = call.args.patch;
      assert.deepEqual(patch, {
        name: 'nas-renamed',
        networkName: 'home',
        kind: 'proxy',
        ipv4: '',
        dhcp: true,
        socks5Port: 1080,
        kernelVersion: '2.6.4',
        listeners: { tcp: 11020, udp: 11021, wg: 0, ws: false },
        peers: ['tcp://a:1', 'tcp://b:1', 'tcp://c:1', 'tcp://d:1', 'tcp://e:1'],
        proxyNetworks: [],
      });
      assert.equal(Object.keys(advanced).length, 36);

      // A refusal stays in the editor with the form.
      await p.setAnswer('update_instance', { err: { code: 'B1001', message: '实例正在运行，请先停止', hint: '停止实例后再修改配置' } });
      await sheet.getByRole('button', { name: '编辑配置' }).click();
      await page.getByLabel('网络密钥').fill(' new-secret ');
      await editor.getByRole('button', { name: '保存' }).click();
      await editor.getByRole('alert').filter({ hasText: 'B1001 实例正在运行，请先停止 — 停止实例后再修改配置' }).waitFor();
      assert.equal((await p.callsOf('update_instance')).at(-1).args.patch.secret, 'new-secret');
      await editor.getByRole('button', { name: '取消' }).click();

      // The page's own question, the focus on its cancel button; "取消" sends nothing.
      await sheet.getByRole('button', { name: '删除实例' }).click();
      await page.locator('.f3-confirm').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), '取消');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest('.f3-confirm'))), true, 'the focus stays in the question');
      await page.keyboard.press('Escape');
      await page.locator('.f3-confirm').waitFor({ state: 'detached' });
      assert.equal((await p.callsOf('remove_instance')).length, 0);
      await sheet.getByRole('button', { name: '删除实例' }).click();
      assert.deepEqual(await answerConfirm(page, '删除'), ['删除实例「nas-box」？', '配置与日志会一并移除，运行中的内核会被停止。']);
      await page.getByRole('status').filter({ hasText: '已删除实例' }).waitFor();
      await sheet.waitFor({ state: 'detached' });
      assert.deepEqual((await p.callsOf('remove_instance')).map((c) => c.args), [{ instanceId: 'nas' }]);
    });
  });
});

describe('network workbench', () => {
  it('overview and the network profile: unchanged cannot be saved, a cleared subnet is sent as null', async () => {
    await withField(answers({ upsert_network: { ok: [] } }), async (p, page) => {
      await openNetworkTab(page);
      const sheet = page.locator('.f3-nbench');
      assert.equal(await sheet.locator('.f3-ws-head .f3-sub').textContent(), '2 个实例 · 1 个运行 · UDP');
      assert.equal(await sheet.locator('.f3-stat strong').first().textContent(), '1/2');
      assert.deepEqual(await sheet.locator('.f3-rows .f3-row-side').allTextContents(), ['TUN 入网', 'SOCKS5']);
      await sheet.getByRole('button', { name: '编辑档案' }).click();
      const dialog = page.locator('.f3-profile');
      await dialog.waitFor();
      const save = dialog.getByRole('button', { name: '保存' });
      assert.equal(await save.isDisabled(), true);
      assert.equal(await page.evaluate(() => document.activeElement?.placeholder), '例如：家里两台机器 + 公司跳板');
      await page.getByLabel('备注').fill('x'.repeat(205));
      assert.equal((await page.getByLabel('备注').inputValue()).length, 200);
      await dialog.getByText('200/200').waitFor();
      await page.getByLabel('备注').fill('   ');
      await page.getByLabel('规划网段').fill('');
      await save.click();
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('status').filter({ hasText: '网络档案已保存' }).waitFor();
      assert.deepEqual((await p.callsOf('upsert_network')).map((c) => c.args), [{ input: { name: 'home', note: '', cidr: null } }]);
      // Reopening starts on the overview.
      await sheet.getByRole('tab', { name: '安全' }).click();
      await sheet.getByRole('button', { name: '关闭网络工作台' }).click();
      await openNetworkTab(page);
      assert.equal(await page.locator('.f3-nbench .f3-ws-tab.is-active').textContent(), '概览');
    });
  });

  it('routes and logs tabs: the primary instance’s table and log tail; without a primary they ask for one', async () => {
    const routes = [{ ipv4: '10.0.0.7', hostname: 'peer-7', proxy_cidrs: [], next_hop_ipv4: '10.0.0.7', next_hop_hostname: 'peer-7', cost: 'p2p', path_len: 1, path_latency_ms: 3 }];
    const log = { path: '/home/u/.quorbel/instances/hub/logs/core.log', lines: ['started', 'peer up'], truncated: false };
    await withField(answers({ instance_routes: { ok: routes }, instance_log: { ok: log }, open_logs_dir: { ok: null } }), async (p, page) => {
      await openNetworkTab(page, '路由');
      const sheet = page.locator('.f3-nbench');
      await sheet.locator('.f3-routes li').first().waitFor();
      assert.equal(await sheet.locator('.f3-panel-head .f3-note').first().textContent(), 'home-hub · 运行中');
      assert.deepEqual(await sheet.locator('.f3-routes li span').allTextContents(), ['10.0.0.7', '下一跳 peer-7', '路径 1 跳', '延迟 3.0 ms', '直连']);
      await sheet.getByRole('button', { name: '刷新' }).click();
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.name === 'instance_routes').length === 2);
      assert.deepEqual((await p.callsOf('instance_routes')).map((c) => c.args), [{ instanceId: 'hub' }, { instanceId: 'hub' }]);

      await sheet.getByRole('tab', { name: '日志' }).click();
      await sheet.locator('.f3-log-lines').waitFor();
      assert.equal(await sheet.locator('.f3-panel-head .f3-note').first().textContent(), 'home-hub · 最近 300 行');
      assert.equal(await sheet.locator('.f3-log-lines').textContent(), 'started\npeer up');
      assert.equal(await sheet.locator('.f3-log .f3-note').textContent(), '/home/u/.quorbel/instances/hub/logs/core.log');
      assert.deepEqual((await p.callsOf('instance_log')).map((c) => c.args), [{ instanceId: 'hub', lines: 300 }]);
      await sheet.getByRole('button', { name: '打开日志目录' }).click();
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.name === 'open_logs_dir'));
      // No log file yet is an empty state, not a failure; another refusal shows in the panel and as a toast.
      await p.setAnswer('instance_log', { err: { code: 'B1005', message: '暂无日志', hint: '启动实例后会自动生成日志' } });
      await sheet.getByRole('button', { name: '刷新' }).click();
      await sheet.getByText('还没有日志：实例启动后会自动生成。').waitFor();
      assert.deepEqual([await sheet.locator('.f3-callout.is-error').count(), await page.locator('.f3-toast').count()], [0, 0]);
      await p.setAnswer('instance_log', { err: { code: 'B1900', message: '读取日志失败', hint: '重试' } });
      await sheet.getByRole('button', { name: '刷新' }).click();
      await sheet.locator('.f3-callout.is-error').filter({ hasText: 'B1900 读取日志失败 — 重试' }).waitFor();
      await page.getByRole('alert').filter({ hasText: 'B1900 读取日志失败' }).waitFor();
    });

    const empty = { key: 'empty', name: 'empty', instance_ids: [], total: 0, running: 0, cidr: null };
    await withField(answers({ dashboard_summary: { ok: summary([]) }, list_networks: { ok: [empty] } }), async (p, page) => {
      await openNetworkTab(page, '路由');
      const sheet = page.locator('.f3-nbench');
      await sheet.getByText('先启动一个实例，才能看到路由表。').waitFor();
      assert.equal(await sheet.locator('.f3-panel-head .f3-note').first().textContent(), '当前网络还没有主实例');
      assert.equal(await sheet.getByRole('button', { name: '刷新' }).isDisabled(), true);
      await sheet.getByRole('tab', { name: '日志' }).click();
      await sheet.getByText('先启动一个实例，才能看到日志。').waitFor();
      assert.equal(await sheet.getByRole('button', { name: '刷新' }).isDisabled(), true);
      assert.deepEqual([(await p.callsOf('instance_routes')).length, (await p.callsOf('instance_log')).length], [0, 0]);
    });
  });

  it('members: a new member bound to the network, "不绑定" as null, invitations rebinding the member', async () => {
    const members = [{ id: 'm1', name: '小李', role: 'member', instance_id: 'oth', instance_name: 'far-away', note: '', last_invited_at: null }];
    const invited = [{ ...members[0], instance_id: 'hub', instance_name: 'home-hub', last_invited_at: '2026-12-31T10:00:00Z' }];
    await withField(
      answers({
        list_members: { ok: members },
        upsert_member: { ok: members },
        invite_member: { ok: { link: 'qrb://invite-link', includes_secret: true, members: invited } },
      }),
      async (p, page) => {
        await openNetworkTab(page, '成员');
        const sheet = page.locator('.f3-nbench');
        await sheet.locator('.f3-rows li').first().waitFor();
        assert.equal(await sheet.locator('.f3-rows .f3-row-side').textContent(), '未绑定到当前网络');
        await sheet.getByRole('button', { name: '新建成员' }).click();
        assert.equal(await sheet.getByLabel('绑定网络（可选）').inputValue(), 'hub');
        await sheet.getByLabel('成员名').fill(' 阿明 ');
        await sheet.locator('.f3-editor').getByRole('button', { name: '保存' }).click();
        await page.getByRole('status').filter({ hasText: '已添加成员「阿明」' }).waitFor();
        await sheet.getByRole('button', { name: '编辑' }).click();
        await sheet.getByLabel('绑定网络（可选）').selectOption('');
        await sheet.locator('.f3-editor').getByRole('button', { name: '保存' }).click();
        await page.getByRole('status').filter({ hasText: '已更新「小李」' }).waitFor();
        assert.deepEqual(
          (await p.callsOf('upsert_member')).map((c) => [c.keys, c.args]),
          [
            [['input'], { input: { name: '阿明', role: 'member', instanceId: 'hub', note: '' } }],
            [['memberId', 'input'], { memberId: 'm1', input: { name: '小李', role: 'member', instanceId: null, note: '' } }],
          ],
        );
        await sheet.getByRole('button', { name: '邀请' }).click();
        const invite = sheet.getByTestId('member-invite');
        assert.equal(await invite.getByRole('combobox').inputValue(), 'oth');
        await invite.getByRole('combobox').selectOption('hub');
        await invite.getByRole('checkbox').check();
        await invite.getByRole('button', { name: '生成邀请链接' }).click();
        await invite.getByText('已包含密钥：对方粘贴后可直接加入。只发给信任的人。').waitFor();
        assert.equal(await invite.getByLabel('邀请链接').inputValue(), 'qrb://invite-link');
        assert.deepEqual((await p.callsOf('invite_member')).map((c) => c.args), [{ memberId: 'm1', instanceId: 'hub', includeSecret: true }]);
        assert.equal(await sheet.locator('.f3-rows .f3-row-side').textContent(), '可用于当前网络邀请');
        await invite.getByRole('checkbox').uncheck();
        assert.equal(await invite.getByLabel('邀请链接').count(), 0, 'changing the secret box hides the link');
      },
    );
  });

  it('services: the kind→port rule, the add record, custom cannot be opened, copy and open', async () => {
    const services = [
      { id: 's1', name: 'Notes', kind: 'custom', instance_id: 'hub', instance_name: 'home-hub', instance_running: true, host: '10.0.0.5', port: 0, username: '', note: '', address: '10.0.0.5' },
      { id: 's2', name: 'Desk', kind: 'rdp', instance_id: 'hub', instance_name: 'home-hub', instance_running: false, host: '10.0.0.6', port: 3389, username: 'me', note: '', address: '10.0.0.6:3389' },
      { id: 's3', name: 'Elsewhere', kind: 'http', instance_id: 'oth', instance_name: 'far-away', instance_running: true, host: '10.9.0.1', port: 80, username: '', note: '', address: '10.9.0.1:80' },
    ];
    await withField(
      answers({ list_services: { ok: services }, add_service: { ok: services }, service_copy_text: { ok: '10.0.0.6:3389' }, open_service: { ok: '已启动 xfreerdp' } }),
      async (p, page) => {
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url });
        await openNetworkTab(page, '服务');
        const sheet = page.locator('.f3-nbench');
        await sheet.locator('.f3-rows li').first().waitFor();
        assert.equal(await sheet.locator('.f3-rows li').count(), 2, 'a bookmark of another network is not listed');
        assert.match(await sheet.locator('.f3-panel-head .f3-note').textContent(), /^2 个地址/);
        assert.equal(await sheet.locator('li[data-id="s1"]').getByRole('button', { name: '打开' }).isDisabled(), true);
        await sheet.locator('li[data-id="s2"]').getByText('实例未运行').waitFor();
        await sheet.locator('li[data-id="s2"]').getByRole('button', { name: '复制' }).click();
        await page.getByRole('status').filter({ hasText: '已复制 10.0.0.6:3389' }).waitFor();
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '10.0.0.6:3389');
        await sheet.locator('li[data-id="s2"]').getByRole('button', { name: '打开' }).click();
        await page.getByRole('status').filter({ hasText: '已启动 xfreerdp' }).waitFor();

        await sheet.getByRole('button', { name: '添加服务' }).click();
        const port = sheet.getByLabel('端口');
        assert.equal(await port.inputValue(), '80');
        await sheet.getByLabel('类型').selectOption('ssh');
        assert.equal(await port.inputValue(), '22');
        await port.fill('2222');
        await sheet.getByLabel('类型').selectOption('http');
        assert.equal(await port.inputValue(), '2222');
        await sheet.getByLabel('名称').fill(' Web ');
        await sheet.getByLabel('主机 / 虚拟地址').fill(' 10.0.0.8 ');
        await port.fill('8o');
        const save = sheet.locator('.f3-editor').getByRole('button', { name: '保存' });
        assert.equal(await save.isDisabled(), true);
        await port.fill('8080');
        await save.click();
        await page.getByRole('status').filter({ hasText: '已添加服务「Web」' }).waitFor();
        assert.deepEqual((await p.callsOf('add_service')).map((c) => c.args), [{ input: { name: 'Web', kind: 'http', instanceId: 'hub', host: '10.0.0.8', port: 8080, username: '', note: '' } }]);
        assert.deepEqual((await p.hostCalls()).filter((c) => ['service_copy_text', 'open_service'].includes(c.name)).map((c) => [c.name, c.args]), [
          ['service_copy_text', { serviceId: 's2' }],
          ['open_service', { serviceId: 's2' }],
        ]);
      },
    );
  });

  it('local rules: a switch sends the whole rule, applying confirms the count, and zero rules can be applied', async () => {
    const rule = { id: 'r1', name: 'NAS', enabled: true, action: 'allow', direction: 'in', protocol: 'tcp', local_port: 5000, remote_cidr: '10.126.126.0/24', note: 'n', port_label: 'tcp/5000' };
    const off = { ...rule, enabled: false };
    await withField(
      answers({
        list_acl_rules: { ok: [rule] },
        system_info: { ok: { elevated: true } },
        upsert_acl_rule: { ok: [off] },
        apply_acl: { ok: { applied: 0, script: 'flush table inet quorbel_acl' } },
        remove_acl_rule: { ok: [] },
      }),
      async (p, page) => {
        await openNetworkTab(page, '安全');
        const sheet = page.locator('.f3-nbench');
        await sheet.locator('.f3-rows li').first().waitFor();
        assert.equal(await sheet.getByText('应用规则需要管理员权限。当前未提权。').count(), 0);
        await sheet.getByRole('button', { name: '停用' }).click();
        await sheet.getByRole('button', { name: '启用' }).waitFor();
        assert.deepEqual((await p.callsOf('upsert_acl_rule')).map((c) => [c.keys, c.args]), [
          [['ruleId', 'input'], { ruleId: 'r1', input: { name: 'NAS', enabled: false, action: 'allow', direction: 'in', protocol: 'tcp', localPort: 5000, remoteCidr: '10.126.126.0/24', note: 'n' } }],
        ]);
        const questions = [];
        await sheet.getByRole('button', { name: '删除' }).click();
        questions.push(await answerConfirm(page, '删除'));
        await page.getByRole('status').filter({ hasText: '已删除「NAS」' }).waitFor();
        await sheet.getByText('还没有规则。先建一条允许或阻止规则。').waitFor();
        const apply = sheet.getByRole('button', { name: '应用规则' });
        assert.equal(await apply.isDisabled(), false, 'an empty list can still be applied, clearing old rules');
        await apply.click();
        questions.push(await answerConfirm(page, '应用规则'));
        await page.getByRole('status').filter({ hasText: '已应用 0 条规则到本机防火墙' }).waitFor();
        assert.deepEqual(questions[0], ['删除规则「NAS」？', '已写入防火墙的旧规则会在下次应用时清掉。']);
        assert.deepEqual(questions[1], [
          '应用防火墙规则？',
          '将重写本机防火墙里全部「Quorbel ACL」规则（本次 0 条）。\n\n没有启用的规则：之前写入防火墙的「Quorbel ACL」规则会全部清除。\n\n只影响这台电脑，不会改动其他成员。继续？',
        ]);
        assert.equal(await sheet.locator('.f3-preview .f3-pre').textContent(), 'flush table inet quorbel_acl');
        assert.equal((await p.callsOf('apply_acl')).length, 1);

        // A new rule: "any" drops the port; a bad port blocks saving.
        await sheet.getByRole('button', { name: '新建规则' }).click();
        await sheet.getByLabel('规则名').fill('All');
        await sheet.getByLabel('本机端口（可选）').fill('70000');
        const save = sheet.locator('.f3-editor').getByRole('button', { name: '保存' });
        assert.equal(await save.isDisabled(), true);
        await sheet.getByLabel('协议').selectOption('any');
        assert.equal(await sheet.getByLabel('本机端口（可选）').isDisabled(), true);
        await save.click();
        await page.getByRole('status').filter({ hasText: '已添加规则「All」，应用后生效' }).waitFor();
        assert.deepEqual((await p.callsOf('upsert_acl_rule')).at(-1), {
          kind: 'cmd',
          name: 'upsert_acl_rule',
          keys: ['input'],
          args: { input: { name: 'All', enabled: true, action: 'allow', direction: 'in', protocol: 'any', localPort: null, remoteCidr: '10.126.126.0/24', note: '' } },
        });
      },
    );
  });
});
