// The default interface's sheets and forms against the fake host: the exact
// argument objects, validation, progress events and the address-book probe.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answerConfirm, useHarness } from './harness.mjs';
import { detail, network, row, runOnField, summary } from './fieldHost.mjs';

const h = useHarness();

const hub = row('hub', 'home-hub', 'running', { ipv4: '10.0.0.1' });
const view = (id, name, extra = {}) => ({ id, name, network_name: name, kind: 'tun', status: { id, state: 'created' }, ...extra });

function answers(more = {}) {
  return {
    dashboard_summary: { ok: summary([hub]) },
    list_networks: { ok: [network('home', [hub])] },
    instance_detail: { ok: detail([]) },
    list_instances: { ok: [{ id: 'hub', status: { state: 'running' } }] },
    list_servers: { ok: [{ id: 'srv-1', name: '公共节点', addr: 'tcp://public.example.com:11010', note: '' }] },
    list_kernels: {
      ok: [
        { version: '2.7.1', channel: 'prerelease', is_stable: false, is_default: false, origin: 'downloaded', used_by: [], capability_count: 80, os: 'linux', arch: 'x86_64', core_path: '/k/2.7.1/core', installed_at: '2026-12-01T00:00:00Z' },
        { version: '2.6.4', channel: 'stable', is_stable: true, is_default: true, origin: 'bundled', used_by: ['home-hub'], capability_count: 78, os: 'linux', arch: 'x86_64', core_path: '/k/2.6.4/core', installed_at: '2026-06-02T00:00:00Z' },
      ],
    },
    ...more,
  };
}

const withField = (ans, opts, fn) => runOnField(h, ans, { ...opts, waitForHub: true }, fn);

const link = (payload) => `qrb://${Buffer.from(JSON.stringify(payload)).toString('base64url')}`;
const primary = (page) => page.locator('.f3-setup .f3-modal-foot .f3-btn-primary');

async function openSetup(page, which) {
  await page.locator('.f3-switcher').click();
  await page.getByRole('menuitem', { name: which }).click();
  await page.locator('.f3-setup').waitFor();
}

describe('create and join dialog', () => {
  it('create: validation, the following network name, and the exact create and start calls', async () => {
    const created = view('new-1', 'lan-x');
    await withField(answers({ create_instance: { ok: created }, start_instance: { ok: null } }), {}, async (p, page) => {
      await openSetup(page, '新建网络');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '关闭');
      assert.equal(await primary(page).textContent(), '创建并启动');
      assert.equal(await primary(page).isDisabled(), true);
      await page.getByLabel('实例名 *').fill('home');
      assert.equal(await page.getByLabel('网络名').inputValue(), 'home');
      await page.getByText('网络「home」已经存在。同名 + 同密钥才会互通；想加入已有网络请用「加入已有网络」链接。').waitFor();
      await page.getByLabel('网络名').fill('lan-net');
      await page.getByLabel('实例名 *').fill('lan-x');
      assert.equal(await page.getByLabel('网络名').inputValue(), 'lan-net');
      await page.getByLabel('网络密钥 *').fill(' pw ');
      assert.equal(await page.getByLabel('网络密钥 *').getAttribute('type'), 'password');
      assert.equal(await primary(page).isDisabled(), false);
      await page.getByLabel('组网模式').selectOption('proxy');
      await page.getByLabel('SOCKS5 端口').fill('');
      assert.equal(await primary(page).isDisabled(), true);
      await page.getByLabel('SOCKS5 端口').pressSequentially('20x8a0');
      assert.equal(await page.getByLabel('SOCKS5 端口').inputValue(), '2080');
      await page.getByText('自动分配（DHCP）').click();
      assert.equal(await primary(page).isDisabled(), true, 'a static address is required');
      await page.getByLabel('静态 IPv4 *').fill(' 10.9.0.2 ');
      await page.getByLabel('组网模式').selectOption('relay');
      await page.getByText('仅中转模式不创建虚拟网卡').waitFor();
      assert.equal(await page.getByText('TUN 模式会创建虚拟网卡', { exact: false }).count(), 0);
      await page.getByLabel('从地址簿插入服务器').selectOption('tcp://public.example.com:11010');
      await page.getByLabel('从地址簿插入服务器').selectOption('tcp://public.example.com:11010');
      await page.getByLabel('服务器地址（可选，每行一个）').fill('tcp://public.example.com:11010, tcp://b:1\n\n');
      await page.getByLabel('内核版本').selectOption('2.7.1');
      assert.deepEqual(await page.getByLabel('内核版本').locator('option').allTextContents(), ['默认（随全局）', '2.7.1（prerelease）', '2.6.4（stable）']);
      await primary(page).click();
      await page.locator('.f3-setup').waitFor({ state: 'detached' });
      const [create] = await p.callsOf('create_instance');
      assert.deepEqual(create.keys, ['input']);
      assert.deepEqual(Object.keys(create.args.input), ['name', 'networkName', 'secret', 'kind', 'dhcp', 'socks5Port', 'kernelVersion', 'listeners', 'peers', 'proxyNetworks', 'advanced']);
      const { advanced, ...rest } = create.args.input;
      assert.deepEqual(rest, {
        name: 'lan-x',
        networkName: 'lan-net',
        secret: 'pw',
        kind: 'relay',
        dhcp: false,
        socks5Port: 0,
        kernelVersion: '2.7.1',
        listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false },
        peers: ['tcp://public.example.com:11010', 'tcp://b:1'],
        proxyNetworks: [],
      });
      assert.equal(Object.keys(advanced).length, 36);
      assert.deepEqual((await p.callsOf('start_instance')).map((c) => c.args), [{ instanceId: 'new-1' }]);
      await page.getByRole('status').filter({ hasText: '已创建「lan-x」' }).waitFor();
    });
  });

  it('create: a refused creation keeps the form; a failed start opens the failure panel', async () => {
    const refused = { err: { code: 'E3001', message: '配置字段不合法', hint: '打开实例配置修正高亮字段', detail: 'name' } };
    await withField(answers({ create_instance: refused }), {}, async (p, page) => {
      await openSetup(page, '新建网络');
      await page.getByLabel('实例名 *').fill('bad name');
      await page.getByLabel('网络密钥 *').fill('pw');
      await page.getByLabel('创建后立即启动').uncheck();
      assert.equal(await primary(page).textContent(), '创建网络');
      await primary(page).click();
      await page.getByRole('alert').filter({ hasText: 'E3001 配置字段不合法 — 打开实例配置修正高亮字段' }).waitFor();
      assert.equal(await page.getByLabel('实例名 *').inputValue(), 'bad name');
      assert.equal((await p.callsOf('start_instance')).length, 0);
      await p.setAnswer('create_instance', { ok: view('n2', 'good') });
      await p.setAnswer('start_instance', { err: { code: 'E1008', message: '监听端口被占用', hint: '换一个端口' } });
      await p.setAnswer('list_instances', { ok: [{ id: 'n2', status: { fault: 'port_conflict' } }] });
      await page.getByLabel('创建后立即启动').check();
      await primary(page).click();
      await page.locator('.f3-start-failure').waitFor();
      assert.equal(await page.locator('.f3-start-failure h2').textContent(), '「good」没有启动');
      assert.equal(await page.locator('.f3-start-failure .f3-eyebrow').textContent(), '启动失败 · 端口被占用');
      // Opening again shows a fresh form.
      await page.getByRole('button', { name: '稍后处理' }).click();
      await openSetup(page, '新建网络');
      assert.equal(await page.getByLabel('实例名 *').inputValue(), '');
      assert.equal(await page.getByLabel('创建后立即启动').isChecked(), true);
    });
  });

  it('join: the decoded link fills the form and shows the ports and subnets it brings; they are sent', async () => {
    const payload = { v: 1, name: 'office', network_name: 'office-lan', kind: 'odd', peers: ['tcp://1.2.3.4:11010'], listeners: { tcp: 11020, udp: 11021, wg: 11022, ws: true }, proxy_networks: ['192.168.5.0/24', '10.8.0.0/16'], secret: 's3' };
    await withField(answers({ create_instance: { ok: view('j1', 'office', { network_name: 'office-lan' }) }, start_instance: { ok: null } }), {}, async (p, page) => {
      await openSetup(page, '加入网络');
      await page.getByText('链接由对方在「分享 / 邀请」里生成。粘贴并解析后，名称、服务器和监听会自动填入。').waitFor();
      assert.equal(await page.getByRole('button', { name: '解析链接' }).isDisabled(), true);
      await page.getByLabel('邀请链接').fill('https://example.com/x');
      await page.getByRole('button', { name: '解析链接' }).click();
      await page.getByRole('alert').filter({ hasText: '不是 qrb:// 或 qrbeasytier:// 链接' }).waitFor();
      await page.getByLabel('邀请链接').fill(` '${link(payload)}' `);
      await page.getByRole('button', { name: '解析链接' }).click();
      await page.getByText('已解析「office-lan」。 链接包含密钥，已填入下方密码框。').waitFor();
      const brings = page.getByTestId('link-brings');
      assert.equal(await brings.textContent(), '链接还会写入这些设置：监听端口 TCP 11020 · UDP 11021 · WireGuard 11022 · WebSocket 开代理网段 192.168.5.0/24、10.8.0.0/16');
      assert.equal(await page.getByLabel('实例名 *').inputValue(), 'office');
      assert.equal(await page.getByLabel('网络名').inputValue(), 'office-lan');
      assert.equal(await page.getByLabel('网络密钥 *').inputValue(), 's3');
      assert.equal(await page.getByLabel('组网模式').inputValue(), 'tun');
      assert.equal(await page.getByLabel('服务器地址（可选，每行一个）').inputValue(), 'tcp://1.2.3.4:11010');
      assert.equal(await primary(page).textContent(), '加入并启动');
      await primary(page).click();
      await page.locator('.f3-setup').waitFor({ state: 'detached' });
      const input = (await p.callsOf('create_instance'))[0].args.input;
      assert.deepEqual([input.listeners, input.proxyNetworks, input.kind, input.dhcp], [payload.listeners, payload.proxy_networks, 'tun', true]);
      // Switching tabs forgets the link: the fixed listeners go out again.
      await openSetup(page, '加入网络');
      await page.getByLabel('邀请链接').fill(link(payload));
      await page.getByRole('button', { name: '解析链接' }).click();
      await page.getByRole('tab', { name: '创建新网络' }).click();
      await page.getByRole('tab', { name: '加入已有网络' }).click();
      assert.equal(await page.getByLabel('邀请链接').inputValue(), '');
      await page.getByLabel('实例名 *').fill('byhand');
      await page.getByLabel('网络密钥 *').fill('pw');
      await primary(page).click();
      await page.locator('.f3-setup').waitFor({ state: 'detached' });
      const second = (await p.callsOf('create_instance'))[1].args.input;
      assert.deepEqual([second.listeners, second.proxyNetworks], [{ tcp: 11010, udp: 11010, wg: 0, ws: false }, []]);
    });
  });

  it('the private key flag is masked, never autofilled, and shown on request', async () => {
    await withField(answers(), {}, async (p, page) => {
      await openSetup(page, '新建网络');
      await page.locator('.f3-advanced summary').click();
      const key = page.getByLabel('节点私钥（Base64）');
      assert.deepEqual([await key.getAttribute('type'), await key.getAttribute('autocomplete')], ['password', 'new-password']);
      await key.fill('c2VjcmV0');
      await page.getByRole('button', { name: '显示' }).click();
      assert.equal(await key.getAttribute('type'), 'text');
      await page.getByRole('button', { name: '隐藏' }).click();
      assert.equal(await key.getAttribute('type'), 'password');
      assert.equal(await page.locator('.f3-advanced-count').textContent(), '已改 1 项');
    });
  });
});

describe('settings drawer', () => {
  const settings = { auto_start: false, resume_on_launch: true, log_retain_days: 14, base_dir: '/home/u/.quorbel', app_version: '2.1.0', platform: 'linux', default_kernel_version: '2.6.4' };
  const info = { app_version: '2.1.0', platform: 'linux', elevated: false, secret_strength: 'weak_file' };
  const more = { get_settings: { ok: settings }, system_info: { ok: info }, update_settings: { ok: { ...settings, log_retain_days: 30 } } };

  it('saves only the changed settings; B1007 puts the autostart switch back', async () => {
    await withField(answers(more), {}, async (p, page) => {
      await page.getByRole('button', { name: '设置' }).click();
      const save = page.locator('.f3-save-line .f3-btn');
      await page.getByRole('switch', { name: /开机时自动启动 Quorbel/ }).waitFor();
      assert.equal(await save.textContent(), '已保存');
      const auto = page.getByRole('switch', { name: /开机时自动启动 Quorbel/ });
      await auto.check();
      assert.equal(await save.textContent(), '保存设置');
      await auto.uncheck();
      assert.equal(await save.textContent(), '已保存');
      assert.equal(await save.isDisabled(), true);
      const days = page.getByLabel('保留最近几天的内核日志');
      for (const [typed, shown] of [
        ['0', '1'],
        ['999', '365'],
        ['30', '30'],
      ]) {
        await days.fill(typed);
        assert.equal(await days.inputValue(), shown);
      }
      await save.click();
      await page.getByRole('status').filter({ hasText: '设置已保存' }).first().waitFor();
      assert.deepEqual((await p.callsOf('update_settings')).map((c) => c.args), [{ input: { logRetainDays: 30 } }]);
      assert.equal(await save.textContent(), '已保存');

      await p.setAnswer('update_settings', { err: { code: 'B1007', message: '无法开启开机自启', hint: '确认当前用户对注册表 Run 键有写权限后重试' } });
      await auto.check();
      await days.fill('7');
      await save.click();
      await page.locator('.f3-error-text').filter({ hasText: 'B1007 无法开启开机自启' }).waitFor();
      assert.equal(await auto.isChecked(), false);
      assert.equal(await days.inputValue(), '7');
      assert.equal(await save.textContent(), '保存设置');
      assert.deepEqual((await p.callsOf('update_settings')).at(-1).args, { input: { autoStart: true, logRetainDays: 7 } });
      // Outside the application's own updater the check is not offered; the facts of the about section.
      assert.equal(await page.getByRole('button', { name: '检查更新' }).count(), 0);
      await page.getByRole('button', { name: '关于' }).click();
      await page.getByText('本机密钥文件加密（仅当前用户可读，弱于系统凭据）').waitFor();
      await page.getByText('普通权限（TUN 需提权）').waitFor();
    });
  });

  it('网络 › 虚拟地址 is the address the hub card shows: the kernel lease when the profile has none', async () => {
    const leased = row('hub', 'home-hub', 'running');
    const node = detail([]);
    node.node.ipv4 = '10.144.144.1';
    const ans = answers({ ...more, dashboard_summary: { ok: summary([leased]) }, list_networks: { ok: [network('home', [leased])] }, instance_detail: { ok: node } });
    await withField(ans, {}, async (p, page) => {
      const card = page.locator('.f3-hub-meta .f3-mono');
      await card.filter({ hasText: '10.144.144.1' }).waitFor();
      await page.getByRole('button', { name: '设置' }).click();
      await page.locator('.f3-side').getByRole('button', { name: '网络', exact: true }).click();
      const row = page.locator('.f3-set-body .f3-set-row', { hasText: '虚拟地址' }).locator('.f3-mono');
      assert.equal(await row.textContent(), await card.textContent());
    });
  });

  it('probes tcp:// servers while the address book is shown, every 20 s, and stops when it is left', async () => {
    const servers = [
      { id: 'a', name: 'tcp-one', addr: 'tcp://10.0.0.5:11010/x', note: '' },
      { id: 'b', name: 'udp-one', addr: 'udp://10.0.0.6:11010', note: '' },
      { id: 'c', name: 'tcp-two', addr: 'tcp://nas.example.com:11011', note: '备注' },
    ];
    const probes = [
      { id: 'a', ok: true, latency_ms: 12.4 },
      { id: 'c', ok: false, latency_ms: null },
    ];
    await withField(answers({ ...more, list_servers: { ok: servers }, probe_endpoints: { ok: probes } }), { clock: true }, async (p, page) => {
      await page.getByRole('button', { name: '设置' }).click();
      await page.getByRole('switch', { name: /开机时自动启动 Quorbel/ }).waitFor();
      assert.equal((await p.callsOf('probe_endpoints')).length, 0);
      await page.getByRole('button', { name: '地址簿' }).click();
      await page.locator('.f3-servers li[data-id="a"] .f3-pill').waitFor();
      assert.deepEqual((await p.callsOf('probe_endpoints')).map((c) => c.args), [
        {
          targets: [
            { id: 'a', host: '10.0.0.5', port: 11010 },
            { id: 'c', host: 'nas.example.com', port: 11011 },
          ],
        },
      ]);
      assert.deepEqual(await page.locator('.f3-servers .f3-pill').allTextContents(), ['12 ms', '不可达']);
      assert.equal(await page.locator('.f3-servers li[data-id="b"] .f3-pill').count(), 0);
      await page.clock.fastForward(20000);
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.name === 'probe_endpoints').length === 2);
      await page.getByRole('button', { name: '通用' }).click();
      await page.clock.fastForward(45000);
      await page.waitForTimeout(100);
      assert.equal((await p.callsOf('probe_endpoints')).length, 2);
      // The map keeps its values; coming back probes at once.
      await page.getByRole('button', { name: '地址簿' }).click();
      assert.deepEqual(await page.locator('.f3-servers .f3-pill').allTextContents(), ['12 ms', '不可达']);
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.name === 'probe_endpoints').length === 3);
      await page.getByRole('button', { name: '关闭设置' }).click();
      await page.clock.fastForward(45000);
      await page.waitForTimeout(100);
      assert.equal((await p.callsOf('probe_endpoints')).length, 3);
    });
  });

  it('address book: add, edit and delete send their argument objects; refusals show in place', async () => {
    const list = [{ id: 'srv-1', name: '公共节点', addr: 'tcp://public.example.com:11010', note: '' }];
    const added = [...list, { id: 'srv-2', name: '家里', addr: 'tcp://home:11010', note: 'nas' }];
    await withField(answers({ ...more, add_server: { ok: added }, update_server: { ok: added }, remove_server: { ok: list } }), {}, async (p, page) => {
      await page.getByRole('button', { name: '设置' }).click();
      await page.getByRole('button', { name: '地址簿' }).click();
      await page.getByRole('button', { name: '添加服务器' }).click();
      assert.equal(await page.evaluate(() => document.activeElement?.placeholder), '例如：公共节点 / 家里 NAS');
      const save = page.locator('.f3-editor button[type="submit"]');
      assert.equal(await save.isDisabled(), true);
      await page.getByLabel('名称 *').fill(' 家里 ');
      await page.getByLabel('地址 *').fill(' tcp://home:11010 ');
      await page.getByLabel('备注（可选）').fill(' nas ');
      await save.click();
      await page.getByRole('status').filter({ hasText: '已添加「家里」' }).waitFor();
      assert.deepEqual((await p.callsOf('add_server')).map((c) => c.args), [{ input: { name: '家里', addr: 'tcp://home:11010', note: 'nas' } }]);
      await page.locator('.f3-servers li[data-id="srv-2"]').getByRole('button', { name: '编辑' }).click();
      assert.equal(await page.getByLabel('名称 *').inputValue(), '家里');
      await p.setAnswer('update_server', { err: { code: 'B1005', message: '地址格式不对，要写成 tcp://主机:端口 这样的形式', hint: '协议支持 tcp / udp / wg / ws / wss，看内核的 peers 规则' } });
      await page.getByLabel('地址 *').fill('home');
      await save.click();
      await page.locator('.f3-editor [role="alert"]').filter({ hasText: 'B1005 地址格式不对' }).waitFor();
      assert.deepEqual((await p.callsOf('update_server')).at(-1).args, { serverId: 'srv-2', input: { name: '家里', addr: 'home', note: 'nas' } });
      await page.locator('.f3-servers li[data-id="srv-2"]').getByRole('button', { name: '删除' }).click();
      assert.deepEqual(await answerConfirm(page, '删除'), ['删除服务器「家里」？', '已填进实例里的地址不受影响。']);
      await page.getByRole('status').filter({ hasText: '已删除「家里」' }).waitFor();
      assert.deepEqual((await p.callsOf('remove_server')).map((c) => c.args), [{ serverId: 'srv-2' }]);
      assert.equal(await page.locator('.f3-editor').count(), 0, 'deleting the server being edited closes the editor');
    });
  });
});

describe('kernel center', () => {
  const remote = [
    { version: '2.7.1', channel: 'prerelease', published_at: '2026-12-07T00:00:00Z', asset_size: 3000000, asset_name: 'easytier-linux-x86_64-v2.7.1.zip' },
    { version: '2.8.0', channel: 'stable', published_at: '2026-12-20T00:00:00Z', asset_size: 4000000, asset_name: 'easytier-linux-x86_64-v2.8.0.zip' },
  ];
  it('download progress from events: bytes, speed, fill; cleared after 2.5 s or at the end', async () => {
    await withField(answers({ list_remote_kernels: { ok: remote }, download_kernel: { ok: { version: '2.8.0' } } }), { clock: true }, async (p, page) => {
      await page.keyboard.press('Control+k');
      await page.keyboard.type('内核中心');
      await page.keyboard.press('Enter');
      const sheet = page.locator('.f3-kernels');
      await sheet.locator('.f3-remote li').first().waitFor();
      assert.equal(await sheet.locator('.f3-ws-head .f3-sub').textContent(), '2 个版本 · 默认 2.6.4');
      assert.deepEqual(await sheet.locator('.f3-remote li[data-version="2.7.1"] .f3-pill').allTextContents(), ['预发布', '已安装']);
      assert.equal(await sheet.locator('.f3-remote li[data-version="2.7.1"] button').textContent(), '重新下载');
      assert.deepEqual(await sheet.locator('.f3-remote li[data-version="2.8.0"] .f3-pill').allTextContents(), ['稳定版', '可安装']);
      // The bundled kernel has no uninstall button; the downloaded one has.
      assert.equal(await sheet.locator('.f3-kcard[data-version="2.6.4"]').getByRole('button', { name: '卸载' }).count(), 0);
      assert.equal(await sheet.locator('.f3-kcard[data-version="2.7.1"]').getByRole('button', { name: '卸载' }).count(), 1);

      await p.hold('download_kernel');
      await sheet.locator('.f3-remote li[data-version="2.8.0"]').getByRole('button', { name: '下载' }).click();
      await sheet.getByRole('button', { name: '下载中…' }).waitFor();
      assert.equal(await sheet.getByRole('button', { name: '导入' }).isDisabled(), true);
      const block = sheet.getByTestId('download-progress');
      await p.emit('quorbel://kernel-progress', { stage: '下载中…', downloaded: 0, total: 4000000, percent: 0 });
      await block.waitFor();
      await page.clock.fastForward(500);
      await p.emit('quorbel://kernel-progress', { stage: '下载中…', downloaded: 1048576, total: 4194304, percent: 25 });
      await page.waitForFunction(() => document.querySelector('[data-testid="download-progress"]')?.textContent.includes('/s'));
      assert.match(await block.textContent(), /^2\.8\.0 · 下载中…1\.0 MB \/ 4\.0 MB · \d+(\.\d)? MB\/s25\.0%$/);
      assert.equal(await block.locator('.f3-bar span').evaluate((e) => e.style.width), '25%');
      await p.emit('quorbel://kernel-progress', { stage: '解压中…', downloaded: 4194304, total: 4194304, percent: 100 });
      await page.waitForFunction(() => document.querySelector('[data-testid="download-progress"]')?.textContent.startsWith('2.8.0 · 解压中…'));
      assert.equal((await block.textContent()).includes('/s'), false);
      // No event for 2.5 s hides the block while the download still runs.
      await page.clock.fastForward(2600);
      await block.waitFor({ state: 'detached' });
      assert.equal(await sheet.getByRole('button', { name: '下载中…' }).count(), 1);
      await p.release('download_kernel');
      await page.getByRole('status').filter({ hasText: '已下载并安装 2.8.0' }).waitFor();
      assert.deepEqual((await p.callsOf('download_kernel')).map((c) => c.args), [{ input: { version: '2.8.0' } }]);
    });
  });

  it('verify, default, uninstall with its confirmation, and import', async () => {
    const ans = answers({
      list_remote_kernels: { err: { code: 'E2001', message: '拉取发布列表失败', hint: '' } },
      verify_kernel: { ok: { version: '2.7.1', ok: false, core_ok: true, cli_ok: false } },
      set_default_kernel: { ok: null },
      uninstall_kernel: { ok: null },
      import_kernel: { ok: { version: '2.9.0' } },
    });
    await withField(ans, {}, async (p, page) => {
      await page.keyboard.press('Control+k');
      await page.keyboard.type('内核中心');
      await page.keyboard.press('Enter');
      const sheet = page.locator('.f3-kernels');
      await sheet.locator('.f3-callout.is-warning').filter({ hasText: /^E2001 拉取发布列表失败$/ }).waitFor();
      const card = sheet.locator('.f3-kcard[data-version="2.7.1"]');
      await card.getByRole('button', { name: '校验' }).click();
      await sheet.getByTestId('verify-result').filter({ hasText: '校验失败 2.7.1 · core 一致 · cli 不一致' }).waitFor();
      await card.getByRole('button', { name: '设为默认' }).click();
      await page.getByRole('status').filter({ hasText: '已把 2.7.1 设为默认内核' }).waitFor();
      await card.getByRole('button', { name: '卸载' }).click();
      await card.getByText('确定卸载 2.7.1？目录将被删除，不可恢复。').waitFor();
      await card.getByRole('button', { name: '确认卸载' }).click();
      await page.getByRole('status').filter({ hasText: '已卸载 2.7.1' }).waitFor();
      const importBtn = sheet.getByRole('button', { name: '导入' });
      await sheet.getByPlaceholder('/opt/easytier/easytier-core').fill(' /x/core ');
      assert.equal(await importBtn.isDisabled(), true);
      await sheet.getByPlaceholder('/opt/easytier/easytier-cli').fill('/x/cli');
      await importBtn.click();
      await page.getByRole('status').filter({ hasText: '已导入 2.9.0' }).waitFor();
      assert.deepEqual(
        (await p.hostCalls()).filter((c) => ['verify_kernel', 'set_default_kernel', 'uninstall_kernel', 'import_kernel'].includes(c.name)).map((c) => [c.name, c.args]),
        [
          ['verify_kernel', { version: '2.7.1' }],
          ['set_default_kernel', { version: '2.7.1' }],
          ['uninstall_kernel', { version: '2.7.1' }],
          ['import_kernel', { input: { version: '2.6.4', corePath: '/x/core', cliPath: '/x/cli' } }],
        ],
      );
      const defaultCard = sheet.locator('.f3-kcard[data-version="2.6.4"]');
      assert.equal(await defaultCard.getByRole('button', { name: '设为默认' }).count(), 0);
    });
  });
});

describe('kernel center offline', () => {
  it('the local import works while the list loads; its failure is one sentence, kept when the center opens again', async () => {
    const failed = { err: { code: 'E1010', message: '发布列表获取失败', hint: '检查网络后点「刷新列表」；也可以直接用下面的本地导入' } };
    await withField(answers({ list_remote_kernels: failed, import_kernel: { ok: { version: '2.9.0' } } }), {}, async (p, page) => {
      await p.hold('list_remote_kernels');
      const open = async () => {
        await page.keyboard.press('Control+k');
        await page.keyboard.type('内核中心');
        await page.keyboard.press('Enter');
      };
      await open();
      const sheet = page.locator('.f3-kernels');
      await sheet.getByText('正在拉取 EasyTier Releases…').waitFor();
      await sheet.getByPlaceholder('/opt/easytier/easytier-core').fill('/x/core');
      await sheet.getByPlaceholder('/opt/easytier/easytier-cli').fill('/x/cli');
      await sheet.getByRole('button', { name: '导入' }).click();
      await page.getByRole('status').filter({ hasText: '已导入 2.9.0' }).waitFor();
      await sheet.getByRole('button', { name: '导入' }).waitFor();
      await p.release('list_remote_kernels');
      const hint = sheet.locator('.f3-callout.is-warning');
      await hint.waitFor();
      assert.deepEqual(await hint.allTextContents(), ['E1010 发布列表获取失败 — 检查网络后点「刷新列表」；也可以直接用下面的本地导入']);
      assert.equal(await sheet.getByText('暂无可用版本。').count(), 0);

      await p.hold('list_remote_kernels');
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
      await open();
      await hint.waitFor();
      assert.equal((await p.callsOf('list_remote_kernels')).length, 1, 'the kept failure shows at once, no new fetch');
      await sheet.getByRole('button', { name: '刷新列表' }).click();
      await sheet.getByText('正在拉取 EasyTier Releases…').waitFor();
      assert.equal((await p.callsOf('list_remote_kernels')).length, 2);
      await p.release('list_remote_kernels');
      await hint.waitFor();
    });
  });
});

describe('sheet margins', () => {
  // Distance of each sheet from the window's edges, by window width.
  const widths = [1360, 1100, 960, 540];
  const sheets = [
    ['kernel center', '.f3-kernels', (page) => palette(page, '内核中心'), [22, 22, 16, 8]],
    ['settings', '.f3-settings', (page) => page.getByRole('button', { name: '设置' }).click(), [22, 16, 16, 16]],
    ['instance workbench', '.f3-bench:not(.f3-nbench)', (page) => palette(page, '实例工作台'), [22, 22, 22, 22]],
    ['network workbench', '.f3-nbench', (page) => palette(page, '网络工作台'), [22, 22, 22, 22]],
  ];
  async function palette(page, text) {
    await page.keyboard.press('Control+k');
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  }
  it('each sheet keeps its own margin as the window narrows', async () => {
    await withField(answers(), {}, async (p, page) => {
      for (const [name, sel, open, margins] of sheets) {
        await page.setViewportSize({ width: 1360, height: 880 });
        await open(page);
        const sheet = page.locator(sel);
        await sheet.waitFor();
        await sheet.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
        const seen = [];
        for (const width of widths) {
          await page.setViewportSize({ width, height: 700 });
          seen.push(
            await sheet.evaluate((el) => {
              const r = el.getBoundingClientRect();
              const edges = [r.left, r.top, window.innerWidth - r.right, window.innerHeight - r.bottom].map(Math.round);
              return new Set(edges).size === 1 ? edges[0] : edges.join('/');
            }),
          );
        }
        assert.deepEqual(seen, margins, name);
        await page.keyboard.press('Escape');
        await sheet.waitFor({ state: 'detached' });
      }
    });
  });
});
