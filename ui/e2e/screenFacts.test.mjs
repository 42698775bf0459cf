// What both interfaces say is true of the instance and of this build: a missing kernel
// leads to the kernel center, kernel-leased addresses, secret strengths in words, the
// close question without a tray, a refused create field, a failed update check.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, useHarness } from './harness.mjs';
import { detail, network, row, runOnField, summary } from './fieldHost.mjs';
import { dashRow, instance, openLegacy, summaryOf, world, nav } from './legacyFixtures.mjs';

const h = useHarness();
const withField = (answers, fn) => runOnField(h, answers, { waitForHub: true }, fn);

const E1001 = {
  code: 'E1001',
  message: '所选内核版本未安装',
  hint: '在内核管理中导入该版本，或改用已安装版本',
  detail: 'preflight(`hub`) reported E1001: kernel 2.6.4 is not installed',
};
const KERNEL = { version: '2.6.4', channel: 'local', origin: 'local', os: 'linux', arch: 'x86_64', is_stable: false, capability_count: 3, used_by: ['home-hub'], is_default: true };

function fieldAnswers(rows, more = {}) {
  return {
    dashboard_summary: { ok: summary(rows) },
    list_networks: { ok: [network('home', rows)] },
    instance_detail: { ok: detail([]) },
    list_instances: { ok: rows.map((r) => ({ id: r.id, status: { state: r.state } })) },
    list_kernels: { ok: [] },
    list_remote_kernels: { ok: [] },
    list_servers: { ok: [] },
    share_instance: { ok: { link: 'qrb://plain', includes_secret: false } },
    ...more,
  };
}

describe('default interface', () => {
  it('a start refused for a missing kernel offers the kernel center, which opens', async () => {
    const hub = row('hub', 'home-hub', 'stopped');
    await withField(fieldAnswers([hub], { start_instance: { err: E1001 } }), async (p, page) => {
      await page.getByRole('button', { name: '连接网络' }).first().click();
      const panel = page.locator('.f3-start-failure');
      await panel.waitFor();
      assert.equal(await panel.locator('.f3-eyebrow').textContent(), '启动失败 · 缺少内核');
      assert.equal(await panel.locator('.f3-failure-hint').textContent(), '内核缺失或不可执行。去内核中心安装或切换默认内核，再回来重试。');
      await panel.getByRole('button', { name: '打开内核中心' }).click();
      await panel.waitFor({ state: 'detached' });
      await page.locator('.f3-kernels').waitFor();
      assert.equal(await page.locator('#f3-kernel-title').textContent(), '内核中心');
    });
  });

  it('addresses leased by the kernel show in the rows, the list and the workbench; relay-only only for relays', async () => {
    const hub = row('hub', 'home-hub', 'running', { ipv4: null });
    const nas = row('nas', 'nas-box', 'running', { kind: 'proxy', ipv4: null });
    const relay = row('rel', 'relay-one', 'running', { kind: 'relay', ipv4: null });
    const idle = row('idle', 'idle-tun', 'stopped', { ipv4: null });
    const fixed = row('fix', 'fixed-tun', 'running', { ipv4: '10.1.0.9' });
    const rows = [hub, nas, relay, idle, fixed];
    const node = (ipv4, cidr) => ({ ok: { ipv4, ipv4_cidr: cidr, version: '2.6.4' } });
    const answers = fieldAnswers(rows, {
      instance_detail: { ok: detail([], { node: { ipv4: null, ipv4_cidr: '10.144.144.1/24', version: '2.6.4' } }) },
      instance_node: { byId: { hub: node(null, '10.144.144.1/24'), nas: node('10.144.144.7', '10.144.144.7/24'), rel: node(null, null) } },
    });
    await withField(answers, async (p, page) => {
      await page.getByRole('button', { name: '打开网络工作台' }).click();
      const sheet = page.locator('.f3-nbench');
      await sheet.waitFor();
      const addressOf = (id) => sheet.locator(`.f3-rows li[data-id="${id}"] .f3-note .f3-mono`);
      await sheet.locator('.f3-rows li[data-id="nas"] .f3-note .f3-mono', { hasText: '10.144.144.7' }).waitFor();
      assert.equal(await addressOf('hub').textContent(), '10.144.144.1');
      assert.equal(await addressOf('rel').textContent(), '仅中转');
      assert.equal(await addressOf('idle').textContent(), '未运行，启动后分配');
      assert.equal(await addressOf('fix').textContent(), '10.1.0.9');
      // Only running instances without a profile address are asked.
      const asked = new Set((await p.callsOf('instance_node')).map((c) => c.args.instanceId));
      assert.deepEqual([...asked].sort(), ['hub', 'nas', 'rel']);

      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '列表' }).first().click();
      const ipOf = (name) => page.locator('tr', { hasText: name }).locator('.f3-col-ip');
      await page.locator('tr', { hasText: 'nas-box' }).waitFor();
      assert.equal(await ipOf('nas-box').textContent(), '10.144.144.7');
      assert.equal(await ipOf('fixed-tun').textContent(), '10.1.0.9');
      // The hub is the primary instance: its address comes from its node.
      assert.equal(await page.locator('.f3-hub .f3-mono', { hasText: '10.144.144.1' }).count(), 1);
      assert.equal(await page.locator('body').getByText('仅中转', { exact: true }).count(), 0);
    });
  });

  it('the instance workbench names the kernel address of a DHCP TUN instance and can copy it', async () => {
    const hub = row('hub', 'home-hub', 'running', { ipv4: '10.1.0.1' });
    const lan = row('lan', 'lan-box', 'running', { ipv4: null });
    const view = { id: 'lan', name: 'lan-box', network_name: 'home', kind: 'tun', dhcp: true, kernel_version: '2.6.4', hostname: 'lan', has_secret: true, listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false }, peers: [], proxy_networks: [], status: { id: 'lan', state: 'running' } };
    const answers = fieldAnswers([hub, lan], {
      instance_detail: { ok: detail([], { node: { ipv4: null, ipv4_cidr: '10.144.144.1/24', version: '2.6.4' } }) },
      instance_node: { ok: { ipv4: null, ipv4_cidr: '10.144.144.1/24' } },
      get_instance: { ok: view },
    });
    await withField(answers, async (p, page) => {
      await page.locator('.f3-device', { hasText: 'lan-box' }).click();
      await page.getByRole('button', { name: '更多详情' }).click();
      const bench = page.locator('.f3-bench');
      await bench.waitFor();
      await bench.locator('.f3-ws-head .f3-sub', { hasText: '10.144.144.1' }).waitFor();
      await bench.getByRole('tab', { name: '配置' }).click();
      await bench.locator('.f3-kv', { hasText: '虚拟地址' }).filter({ hasText: '10.144.144.1' }).waitFor();
      await bench.getByRole('button', { name: '复制虚拟地址' }).waitFor();
    });
  });

  it('settings › 内核 reads the list again when the kernel center over it closes', async () => {
    const hub = row('hub', 'home-hub', 'stopped');
    await withField(fieldAnswers([hub], { system_info: { ok: { app_version: '2.1.0', platform: 'linux', secret_strength: 'weak_file' } } }), async (p, page) => {
      await page.getByRole('button', { name: '设置' }).click();
      await page.getByRole('button', { name: '内核', exact: true }).click();
      await page.getByText('还没有可用内核。').waitFor();
      await page.getByRole('button', { name: '打开内核中心' }).click();
      await page.locator('.f3-kernels').waitFor();
      await p.setAnswer('list_kernels', { ok: [KERNEL] });
      await page.getByRole('button', { name: '关闭内核中心' }).click();
      await page.locator('.f3-kernels').waitFor({ state: 'detached' });
      await page.locator('.f3-set-row', { hasText: '2.6.4' }).filter({ hasText: '被 home-hub 使用' }).waitFor();
      assert.equal(await page.getByText('还没有可用内核。').count(), 0);
    });
  });

  it('the create dialog marks the field the backend names and the character it refuses', async () => {
    const refusal = { code: 'E3001', message: '配置字段不合法', hint: '打开实例配置修正高亮字段', detail: 'invalid field `name`: character ` ` is not allowed (use a-z A-Z 0-9 - _)' };
    await withField(fieldAnswers([row('hub', 'home-hub', 'running')], { create_instance: { err: refusal } }), async (p, page) => {
      await page.locator('.f3-switcher').click();
      await page.getByRole('menuitem', { name: '新建网络' }).click();
      const dialog = page.locator('.f3-setup');
      await dialog.waitFor();
      await page.getByLabel('实例名 *').fill('home lan');
      await page.getByLabel('网络名').fill('home-net');
      await page.getByLabel('网络密钥 *').fill('pw');
      await dialog.locator('.f3-modal-foot .f3-btn-primary').click();
      const marked = dialog.locator('.f3-field-row[data-invalid="true"]');
      await marked.waitFor();
      assert.equal(await marked.count(), 1);
      assert.equal(await marked.locator('.f3-label').textContent(), '实例名 *');
      assert.equal(await marked.locator('.f3-field-problem').textContent(), '不能包含空格（「 」）；只能用 a-z A-Z 0-9 - _');
      assert.equal(await page.getByLabel('实例名 *').getAttribute('aria-invalid'), 'true');
      await page.waitForFunction(() => document.activeElement?.value === 'home lan');
      await page.getByLabel('实例名 *').fill('home-lan');
      assert.equal(await marked.count(), 0);
    });
  });

  it('without a tray the close question minimises to the task bar and says so', async () => {
    for (const [tray, label, hint] of [
      [{ ok: null }, '最小化窗口', '系统没有可用的托盘区，窗口会缩到任务栏；实例继续运行，从任务栏点回窗口即可。'],
      [{ ok: 'main' }, '最小化到托盘', '托盘图标常驻，实例继续运行，左键点托盘图标可重新打开窗口。'],
    ]) {
      await withField(fieldAnswers([row('hub', 'home-hub', 'running')], { 'tray|get_by_id': tray, hide_main_window: { ok: null } }), async (p, page) => {
        await p.emit('quorbel://close-ask', null);
        const dialog = page.locator('.f3-close-ask');
        await dialog.waitFor();
        await dialog.locator('.f3-modal-foot button', { hasText: label }).waitFor();
        assert.equal(await dialog.locator('.f3-close-hint p').first().textContent(), `${label}：${hint}`);
        assert.deepEqual((await p.callsOf('tray|get_by_id')).map((c) => [c.kind, c.args]), [['plugin', { id: 'main' }]]);
        await dialog.getByRole('button', { name: label }).click();
        await dialog.waitFor({ state: 'detached' });
        assert.equal((await p.callsOf('hide_main_window')).length, 1);
      });
    }
  });

  it('a failed update check says the server could not be reached, with curl’s text under 技术细节', async () => {
    const curl = 'curl exit 6: curl: (6) Could not resolve host: updates.example';
    const answers = fieldAnswers([row('hub', 'home-hub', 'running')], { updater_enabled: { ok: true }, 'updater|check': { err: curl }, get_settings: { ok: { auto_start: false, resume_on_launch: true, log_retain_days: 14 } } });
    await withField(answers, async (p, page) => {
      await page.getByRole('button', { name: '设置' }).click();
      await page.getByRole('button', { name: '检查更新' }).click();
      await page.getByText('连不上更新服务器：检查网络连接或系统代理后再试。', { exact: false }).waitFor();
      const tech = page.locator('details.f3-tech');
      assert.equal(await tech.locator('summary').textContent(), '技术细节');
      assert.equal(await tech.locator('code').textContent(), curl);
      assert.equal(await tech.locator('code').isVisible(), false);
      assert.equal(await page.locator('.f3-note', { hasText: 'curl' }).count(), 0);
    });
  });

  it('the invite dialog promises no automatic joining and says what a link without servers lacks', async () => {
    const bare = `qrb://${Buffer.from(JSON.stringify({ v: 1, name: 'home-hub', network_name: 'home', kind: 'tun', dhcp: true, peers: [] })).toString('base64url')}`;
    await withField(fieldAnswers([row('hub', 'home-hub', 'running')], { share_instance: { ok: { link: bare, includes_secret: false } } }), async (p, page) => {
      await page.getByRole('button', { name: '添加设备' }).first().click();
      const dialog = page.locator('.f3-invite');
      await dialog.getByTestId('invite-no-peers').waitFor();
      assert.doesNotMatch(await dialog.textContent(), /自动加入/);
      await dialog.getByText('链接不含密钥。', { exact: false }).waitFor();
    });
  });
});

describe('legacy interface', () => {
  const legacy = (answers) => openLegacy(h, { host: answers });

  it('the missing-kernel notice goes and the rail names the kernel once it is imported', async () => {
    const w = world({ start_instance: { err: { ...E1001, detail: 'preflight(`relay-1`) reported E1001: kernel 2.6.4 is not installed' } }, list_kernels: { ok: [] }, list_remote_kernels: { ok: [] } });
    const p = await legacy(w.answers);
    const { page } = p;
    try {
      await page.locator('.appnav-kernel', { hasText: '内核 未安装' }).waitFor();
      await page.locator('.icard', { hasText: 'relay-1' }).getByRole('button', { name: '启动' }).click();
      const card = page.locator('.banner-fault .fault-card');
      await card.waitFor();
      await card.locator('summary').click();
      await card.locator('.fault-tech div', { hasText: 'kernel 2.6.4 is not installed' }).waitFor();
      assert.deepEqual(await card.locator('.fault-actions button').allTextContents(), ['打开内核中心']);
      await nav(page, '内核中心').click();
      assert.equal(await card.count(), 1, 'the notice stays while nothing is installed');
      await page.evaluate((k) => {
        window.__hostAnswers.import_kernel = { ok: k };
        window.__hostAnswers.list_kernels = { ok: [k] };
      }, { ...KERNEL, is_default: false });
      await page.getByPlaceholder('/opt/easytier/easytier-core').fill('/opt/easytier/easytier-core');
      await page.getByPlaceholder('/opt/easytier/easytier-cli').fill('/opt/easytier/easytier-cli');
      await page.getByRole('button', { name: '导入', exact: true }).click();
      await page.locator('.appnav-kernel', { hasText: '内核 2.6.4' }).waitFor();
      await card.waitFor({ state: 'detached' });
      await page.locator('.kcard', { hasText: '2.6.4' }).getByText('1 个实例使用：home-hub').waitFor();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('a DHCP TUN instance shows its kernel’s address and never 仅中转; the secret reads as this build keeps it', async () => {
    const dhcp = instance('alpha', { ipv4: undefined, dhcp: true });
    const views = [dhcp, instance('beta', { state: 'stopped' })];
    const node = (ipv4, cidr) => ({ ok: { hostname: 'host-alpha', ipv4, ipv4_cidr: cidr, peer_id: '7', version: '2.6.4', listeners: [] } });
    const w = world();
    const p = await legacy({
      ...w.answers,
      list_instances: { ok: views },
      dashboard_summary: { ok: summaryOf(views.map((v) => dashRow(v))) },
      instance_node: node(null, '10.144.144.1/24'),
      instance_detail: { ok: { metrics: { samples: [], rate: { tx_bps: 0, rx_bps: 0 } }, topology: { peers: [] }, node: node(null, '10.144.144.1/24').ok } },
      instance_topology: { ok: { peers: [] } },
      instance_routes: { ok: [] },
      instance_metrics: { ok: { samples: [], rate: { tx_bps: 0, rx_bps: 0 } } },
    });
    const { page } = p;
    try {
      // The dashboard cards: the kernel's lease where the profile has none.
      await page.locator('.icard', { hasText: 'alpha' }).locator('.fig-value.mono', { hasText: '10.144.144.1' }).waitFor();
      await nav(page, '实例详情').click();
      await page.locator('.side-row', { hasText: 'alpha' }).click();
      await page.locator('.status-facts .mono', { hasText: '10.144.144.1' }).first().waitFor();
      assert.equal(await page.locator('.side-row', { hasText: 'alpha' }).locator('.side-sub .mono').textContent(), '10.144.144.1');
      const facts = await page.locator('.detail-col .kv').first().textContent();
      assert.match(facts, /虚拟地址10\.144\.144\.1\/24/);
      assert.equal(await page.locator('.status-facts').getByText('仅中转', { exact: true }).count(), 0);
      const secret = page.locator('.kv dt', { hasText: '密钥' }).locator('xpath=following-sibling::dd[1]');
      assert.equal(await secret.textContent(), '已保存（本机密钥文件加密）');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('before a lease a TUN instance waits and a relay is relay-only, in the list and the 本机 card', async () => {
    const dhcp = instance('alpha', { ipv4: undefined, dhcp: true });
    const relay = instance('relay-1', { kind: 'relay', ipv4: undefined });
    const idle = instance('beta', { ipv4: undefined, dhcp: true, state: 'stopped' });
    const views = [dhcp, relay, idle];
    const w = world();
    const empty = { hostname: 'h', ipv4: null, ipv4_cidr: null, peer_id: '7', version: '2.6.4', listeners: [] };
    const p = await legacy({
      ...w.answers,
      list_instances: { ok: views },
      dashboard_summary: { ok: summaryOf(views.map((v) => dashRow(v))) },
      instance_node: { ok: empty },
      instance_detail: { ok: { metrics: { samples: [], rate: { tx_bps: 0, rx_bps: 0 } }, topology: { peers: [] }, node: empty } },
      instance_topology: { ok: { peers: [] } },
      instance_routes: { ok: [] },
      instance_metrics: { ok: { samples: [], rate: { tx_bps: 0, rx_bps: 0 } } },
      system_info: { ok: { ...w.answers.system_info.ok, secret_strength: 'os_protected' } },
    });
    const { page } = p;
    try {
      await nav(page, '实例详情').click();
      const sub = (name) => page.locator('.side-row', { hasText: name }).locator('.side-sub .mono');
      await page.locator('.side-row', { hasText: 'relay-1' }).waitFor();
      assert.equal(await sub('alpha').textContent(), '等待分配');
      assert.equal(await sub('relay-1').textContent(), '仅中转');
      assert.equal(await sub('beta').textContent(), '未运行，启动后分配');
      await page.locator('.side-row', { hasText: 'alpha' }).click();
      await page.locator('.status-facts .mono', { hasText: '等待分配' }).waitFor();
      const virtual = page.locator('.detail-col .kv dt', { hasText: '虚拟地址' }).locator('xpath=following-sibling::dd[1]');
      assert.equal(await virtual.textContent(), '等待分配');
      const secret = page.locator('.kv dt', { hasText: '密钥' }).locator('xpath=following-sibling::dd[1]');
      assert.equal(await secret.textContent(), '已保存（平台保护）');
      await page.locator('.side-row', { hasText: 'relay-1' }).click();
      await page.locator('.status-facts .mono', { hasText: '仅中转' }).waitFor();
      assert.equal(await virtual.textContent(), '未分配（仅中转）');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('the create dialog goes back to the named field and marks it', async () => {
    const refusal = { code: 'E3001', message: '配置字段不合法', hint: '打开实例配置修正高亮字段', detail: 'invalid field `name`: character `é` is not allowed (use a-z A-Z 0-9 - _)' };
    const w = world({ create_instance: { err: refusal }, list_kernels: { ok: [KERNEL] }, list_servers: { ok: [] } });
    const p = await legacy(w.answers);
    const { page } = p;
    try {
      await page.getByRole('button', { name: '新建实例' }).first().click();
      const dialog = page.locator('.inst-dialog');
      await dialog.waitFor();
      await dialog.locator('.scenario', { hasText: '仅开 SOCKS5 代理' }).click();
      await dialog.getByLabel('名称 *').fill('café');
      await dialog.getByLabel(/^密钥/).fill('pw');
      for (let i = 0; i < 4 && (await dialog.getByRole('button', { name: '下一步' }).count()) > 0; i += 1) await dialog.getByRole('button', { name: '下一步' }).click();
      await dialog.locator('.modal-foot .btn-primary').click();
      const marked = dialog.locator('.field[data-invalid="true"]');
      await marked.waitFor();
      assert.equal(await marked.locator('.field-label').textContent(), '名称 *');
      assert.equal(await marked.locator('.field-problem').textContent(), '不能包含「é」；只能用 a-z A-Z 0-9 - _');
      assert.equal((await callsOf(p, 'create_instance')).length, 1);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});
