// The instance forms of both interfaces against a fake host that refuses as the backend
// does: a refusal marks and focuses its field (on its wizard step, in its folded
// section), values out of range are refused before anything is sent, and the editor of
// a running instance says that saving needs a stop and shows the refusal in view.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, useHarness } from './harness.mjs';
import { detail, network, row, runOnField, summary } from './fieldHost.mjs';
import { instance, nav, openLegacy, world } from './legacyFixtures.mjs';

const h = useHarness();

const e3001 = (detail) => ({ err: { code: 'E3001', message: '配置字段不合法', hint: '打开实例配置修正高亮字段', detail } });
const B1001 = { err: { code: 'B1001', message: '实例正在运行，请先停止', hint: '停止实例后再修改配置' } };
const PORT = '端口只能是 1–65535 的整数';
const MTU = 'MTU 只能是 1–65535 的整数（常用 576–1500）';
const NAME_CHAR = '不能包含空格（「 」）；只能用 a-z A-Z 0-9 - _';

// The refused control of a form: its marks, its sentence and whether it holds the focus.
async function marks(page, scope, key) {
  const control = scope.locator(`[data-field="${key}"]`);
  await page.waitForFunction((k) => document.activeElement?.getAttribute('data-field') === k, key);
  return {
    invalid: await control.getAttribute('aria-invalid'),
    text: await control.locator('xpath=ancestor::*[@data-invalid="true"][1]').locator('[role="alert"]').textContent(),
    marked: await scope.locator('[data-invalid="true"]').count(),
  };
}

async function inView(locator) {
  const box = await locator.boundingBox();
  const size = locator.page().viewportSize();
  return Boolean(box) && box.y >= 0 && box.y + box.height <= size.height && box.width > 0;
}

// ---- The default interface ----

const stoppedRow = row('n7', 'n7', 'stopped', { ipv4: null });
const hubRow = row('hub', 'home-hub', 'running', { ipv4: '10.0.0.1' });
const n7View = (state = 'stopped') => ({
  id: 'n7',
  name: 'n7',
  network_name: 'home',
  kind: 'tun',
  dhcp: true,
  kernel_version: '2.6.4',
  hostname: 'n7',
  has_secret: true,
  listeners: { tcp: 23456, udp: 11010, wg: 0, ws: false },
  peers: [],
  proxy_networks: [],
  status: { id: 'n7', state },
});

function fieldAnswers(state = 'stopped', more = {}) {
  const rows = [hubRow, state === 'running' ? row('n7', 'n7', 'running', { ipv4: '10.0.0.7' }) : stoppedRow];
  return {
    dashboard_summary: { ok: summary(rows) },
    list_networks: { ok: [network('home', rows)] },
    instance_detail: { ok: detail([]) },
    list_instances: { ok: [{ id: 'hub', name: 'home-hub', status: { state: 'running' } }, { id: 'n7', name: 'n7', status: { state } }] },
    list_servers: { ok: [] },
    list_kernels: { ok: [{ version: '2.6.4', channel: 'stable', is_stable: true }] },
    get_instance: { ok: n7View(state) },
    update_instance: { ok: n7View(state) },
    ...more,
  };
}

// Opens the editor, from the workbench when it is already open.
async function openEditor(page) {
  const bench = page.locator('.f3-bench');
  if ((await bench.count()) === 0) {
    await page.locator('.f3-device', { hasText: 'n7' }).click();
    await page.getByRole('button', { name: '更多详情' }).click();
    await bench.getByRole('tab', { name: '配置' }).click();
  }
  await bench.getByRole('button', { name: '编辑配置' }).click();
  const editor = page.locator('.f3-editor-dialog');
  await editor.waitFor();
  return editor;
}

const withField = (answers, fn) => runOnField(h, answers, { waitForHub: true }, fn);

describe('default interface: the instance editor', () => {
  it('refuses ports and MTUs out of range in the form, unfolding the flags; nothing is sent', async () => {
    await withField(fieldAnswers(), async (p, page) => {
      const editor = await openEditor(page);
      const save = editor.getByRole('button', { name: '保存' });
      for (const [label, key, typed] of [
        ['TCP 监听', 'tcp', '70000'],
        ['TCP 监听', 'tcp', '-5'],
        ['TCP 监听', 'tcp', 'abc'],
        ['UDP 监听', 'udp', '0'],
      ]) {
        await page.getByLabel(label, { exact: true }).fill(typed);
        await save.click();
        assert.deepEqual(await marks(page, editor, key), { invalid: 'true', text: PORT, marked: 1 }, `${label} ${typed}`);
        assert.equal(await page.getByLabel(label, { exact: true }).inputValue(), typed, 'the typed value stays');
        await page.getByLabel(label, { exact: true }).fill(key === 'tcp' ? '23456' : '11010');
        assert.equal(await editor.locator('[data-invalid="true"]').count(), 0, 'an edit takes the mark off');
      }
      const advanced = editor.locator('details.f3-advanced');
      for (const typed of ['0', '70000']) {
        if (!(await advanced.evaluate((d) => d.open))) await advanced.locator('summary').click();
        await page.getByLabel('MTU').fill(typed);
        await advanced.locator('summary').click();
        assert.equal(await advanced.evaluate((d) => d.open), false);
        await save.click();
        assert.deepEqual(await marks(page, editor, 'advanced.mtu'), { invalid: 'true', text: MTU, marked: 1 });
        assert.equal(await advanced.evaluate((d) => d.open), true, 'the folded section opened');
        assert.equal(await page.getByLabel('MTU').inputValue(), typed);
      }
      await page.getByLabel('MTU').fill('1400');
      for (const [label, key, typed, text] of [
        ['TUN 设备名', 'advanced.dev_name', 'my tun device with spaces', '最长 15 字节，不能含「/」「:」或空白；留空则自动生成'],
        ['节点私钥（Base64）', 'advanced.local_private_key', 'not base64 !!', '要写成 Base64（A-Z a-z 0-9 + / =）；留空则用随机密钥'],
        ['服务器地址（每行一个）', 'peers', 'tcp://1.2.3.4:11010\nhttp://example.com', '第 2 行「http://example.com」：协议只能是 tcp udp wg quic ws wss txt srv'],
        ['代理网段（每行一个 CIDR）', 'proxyNetworks', '10.0.0.0/99', '第 1 行「10.0.0.0/99」不行：每行写成一个 IPv4 网段，例如 192.168.1.0/24（四段 0–255，前缀 0–32，主机位为 0）'],
      ]) {
        await page.getByLabel(label).fill(typed);
        await save.click();
        assert.deepEqual(await marks(page, editor, key), { invalid: 'true', text, marked: 1 }, label);
        await page.getByLabel(label).fill('');
      }
      assert.equal((await p.callsOf('update_instance')).length, 0);
      assert.equal(await page.getByRole('status').filter({ hasText: '已保存' }).count(), 0);
      await page.getByLabel('TCP 监听', { exact: true }).fill('23457');
      await save.click();
      await editor.waitFor({ state: 'detached' });
      const [call] = await p.callsOf('update_instance');
      assert.deepEqual([call.args.patch.listeners, call.args.patch.advanced.mtu], [{ tcp: 23457, udp: 11010, wg: 0, ws: false }, 1400]);
    });
  });

  it('marks and focuses the field each backend refusal names, with what it takes', async () => {
    const cases = [
      ['invalid field `name`: character ` ` is not allowed (use a-z A-Z 0-9 - _)', '实例名 *', 'n 7', 'name', NAME_CHAR],
      ['invalid field `network.ipv4`: not a valid IPv4', null, null, 'ipv4', '要写成 IPv4 地址，例如 10.144.144.2（四段 0–255）'],
      ['invalid field `listeners.udp`: must be >= 1', null, null, 'udp', PORT],
      [
        'invalid field `peers[].uri`: peer #0 must look like `tcp://host:port`, got `tcp://nas.local:11010`',
        '服务器地址（每行一个）',
        'tcp://nas.local:11010',
        'peers',
        '第 1 行「tcp://nas.local:11010」不行：每行写成 协议://主机:端口，例如 tcp://1.2.3.4:11010；协议只能是 tcp udp wg quic ws wss txt srv，端口 1–65535',
      ],
      ['invalid field `advanced.dev_name`: must be at most 15 bytes, got 48', null, null, 'advanced.dev_name', '最长 15 字节，不能含「/」「:」或空白；留空则自动生成'],
    ];
    await withField(fieldAnswers(), async (p, page) => {
      for (const [refusal, label, typed, key, text] of cases) {
        await p.setAnswer('update_instance', e3001(refusal));
        const editor = await openEditor(page);
        if (key === 'ipv4') {
          await editor.getByText('自动分配（DHCP）').click();
          await page.getByLabel('静态 IPv4 *').fill('10.0.0.3');
        }
        if (label) await page.getByLabel(label).fill(typed);
        await editor.getByRole('button', { name: '保存' }).click();
        await editor.getByRole('alert').filter({ hasText: 'E3001 配置字段不合法 — 打开实例配置修正高亮字段' }).waitFor();
        assert.deepEqual(await marks(page, editor, key), { invalid: 'true', text, marked: 1 }, refusal);
        if (key.startsWith('advanced.')) assert.equal(await editor.locator('details.f3-advanced').evaluate((d) => d.open), true);
        await editor.getByRole('button', { name: '取消' }).click();
        await editor.waitFor({ state: 'detached' });
      }
      assert.equal((await p.callsOf('update_instance')).length, cases.length);
    });
  });

  it('a running instance: the editor says saving needs a stop and shows B1001 beside the save button', async () => {
    await withField(fieldAnswers('running', { update_instance: B1001 }), async (p, page) => {
      const editor = await openEditor(page);
      const callout = editor.locator('.f3-callout.is-warning').first();
      assert.equal(await callout.textContent(), '实例运行中：运行时不能保存改动，先停止实例再保存；改动在下次启动时生效。');
      assert.equal(await editor.getByText('下次启动生效', { exact: false }).filter({ hasText: '名称、密钥' }).count(), 0);
      await page.getByLabel('实例名 *').fill('n8');
      await editor.locator('.f3-modal-body').evaluate((b) => b.scrollTo(0, 0));
      await editor.getByRole('button', { name: '保存' }).click();
      const refusal = editor.locator('.f3-modal-foot [role="alert"]');
      await refusal.filter({ hasText: 'B1001 实例正在运行，请先停止 — 停止实例后再修改配置' }).waitFor();
      assert.equal(await inView(refusal), true);
      assert.equal(await page.getByRole('status').filter({ hasText: '已保存' }).count(), 0);
    });
  });
});

describe('default interface: the create dialog', () => {
  async function openSetup(page) {
    await page.locator('.f3-switcher').click();
    await page.getByRole('menuitem', { name: '新建网络' }).click();
    const dialog = page.locator('.f3-setup');
    await dialog.waitFor();
    return dialog;
  }

  it('refuses a long name, a bad address, a bad server and an MTU of 70000 before sending', async () => {
    await withField(fieldAnswers('stopped', { create_instance: { ok: n7View() } }), async (p, page) => {
      const dialog = await openSetup(page);
      const primary = dialog.locator('.f3-modal-foot .f3-btn-primary');
      await page.getByLabel('实例名 *').fill('x'.repeat(300));
      await page.getByLabel('网络密钥 *').fill('pw');
      await primary.click();
      const long = await marks(page, dialog, 'name');
      assert.match(long.text, /^最长 48 个字符（现在 300 个）/);
      await page.getByLabel('实例名 *').fill('lan');
      await dialog.getByText('自动分配（DHCP）').click();
      for (const typed of ['10.0.0.300', 'abc', '10.0.0.1/33']) {
        await page.getByLabel('静态 IPv4 *').fill(typed);
        await primary.click();
        assert.equal((await marks(page, dialog, 'ipv4')).invalid, 'true', typed);
      }
      await page.getByLabel('静态 IPv4 *').fill('10.0.0.3');
      await page.getByLabel('服务器地址（可选，每行一个）').fill('not a url');
      await primary.click();
      assert.equal((await marks(page, dialog, 'peers')).text, '第 1 行「not a url」：要写成 协议://主机:端口，例如 tcp://1.2.3.4:11010');
      await page.getByLabel('服务器地址（可选，每行一个）').fill('tcp://1.2.3.4:11010');
      await dialog.locator('details.f3-advanced summary').click();
      await page.getByLabel('MTU').fill('70000');
      await dialog.locator('details.f3-advanced summary').click();
      await primary.click();
      assert.deepEqual(await marks(page, dialog, 'advanced.mtu'), { invalid: 'true', text: MTU, marked: 1 });
      assert.equal((await p.callsOf('create_instance')).length, 0);
      await page.getByLabel('MTU').fill('1380');
      await primary.click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal((await p.callsOf('create_instance')).length, 1);
    });
  });

  it('says why creating is disabled and that the name is taken, and still creates', async () => {
    await withField(fieldAnswers('stopped', { create_instance: { ok: n7View() }, start_instance: { ok: null } }), async (p, page) => {
      const dialog = await openSetup(page);
      const primary = dialog.locator('.f3-modal-foot .f3-btn-primary');
      const reason = dialog.locator('.f3-foot-reason');
      assert.equal(await reason.textContent(), '先填实例名');
      await page.getByLabel('实例名 *').fill('n7');
      await page.getByLabel('网络密钥 *').fill('   ');
      assert.equal(await primary.isDisabled(), true);
      assert.equal(await reason.textContent(), '网络密钥不能只有空格');
      assert.equal(await primary.getAttribute('aria-describedby'), await reason.getAttribute('id'));
      await dialog.getByText('已有实例叫「n7」。同名也能保存，只是列表里两个实例不好区分。').waitFor();
      await page.getByLabel('网络密钥 *').fill('pw');
      assert.equal(await reason.count(), 0);
      await primary.click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal((await p.callsOf('create_instance'))[0].args.input.name, 'n7');
    });
  });
});

// ---- The legacy interface ----

async function openWizard(page) {
  await page.getByRole('button', { name: '新建实例' }).first().click();
  const dialog = page.locator('.inst-dialog');
  await dialog.waitFor();
  await dialog.locator('.scenario', { hasText: '创建新网络' }).click();
  return dialog;
}

const stepOf = (dialog) => dialog.locator('.step-btn.is-current').textContent();

async function withLegacy(answers, fn) {
  const p = await openLegacy(h, { host: answers });
  try {
    await fn(p, p.page);
    assert.deepEqual(await p.violations(), []);
  } finally {
    await p.close();
  }
}

describe('legacy interface: the wizard and the editor', () => {
  it('refuses ports and MTUs on the transport step; the summary shows what was typed', async () => {
    const w = world({ list_kernels: { ok: [] }, list_servers: { ok: [] }, create_instance: { ok: instance('lan', { state: 'stopped' }) } });
    await withLegacy(w.answers, async (p, page) => {
      const dialog = await openWizard(page);
      assert.equal(await dialog.getByText('与其它节点约定同一个字符串，最长 1024 个字符').count(), 1);
      assert.equal(await dialog.locator('.foot-reason').textContent(), '先填名称');
      await dialog.getByLabel('名称 *').fill('alpha');
      await dialog.getByLabel(/^密钥/).fill('  ');
      assert.equal(await dialog.locator('.foot-reason').textContent(), '密钥不能只有空格');
      await dialog.getByText('已有实例叫「alpha」。同名也能保存，只是列表里两个实例不好区分。').waitFor();
      await dialog.getByLabel('名称 *').fill('lan');
      await dialog.getByLabel(/^密钥/).fill('s'.repeat(1025));
      await dialog.getByRole('button', { name: '下一步' }).click();
      assert.equal((await marks(page, dialog, 'secret')).text, '网络密钥最长 1024 个字符（现在 1025 个）');
      await dialog.getByLabel(/^密钥/).fill('pw');
      await dialog.getByRole('button', { name: '下一步' }).click();
      for (const [key, typed] of [
        ['peers', 'tcp://999.1.1.1:11010'],
        ['proxyNetworks', '10.0.0.0/99'],
      ]) {
        await dialog.locator(`[data-field="${key}"]`).fill(typed);
        await dialog.getByRole('button', { name: '下一步' }).click();
        assert.equal((await marks(page, dialog, key)).invalid, 'true', key);
        assert.equal(await stepOf(dialog), '2网络');
        await dialog.locator(`[data-field="${key}"]`).fill('');
      }
      await dialog.getByRole('button', { name: '下一步' }).click();
      assert.equal(await stepOf(dialog), '3传输');
      for (const [label, key, typed] of [
        ['TCP 监听', 'tcp', '70000'],
        ['TCP 监听', 'tcp', '-5'],
        ['TCP 监听', 'tcp', 'abc'],
        ['UDP 监听', 'udp', '0'],
      ]) {
        await dialog.getByLabel(label).fill(typed);
        await dialog.getByRole('button', { name: '下一步' }).click();
        assert.deepEqual(await marks(page, dialog, key), { invalid: 'true', text: PORT, marked: 1 }, `${label} ${typed}`);
        assert.equal(await stepOf(dialog), '3传输');
        await dialog.getByLabel(label).fill(key === 'tcp' ? '23456' : '11011');
      }
      for (const typed of ['0', '70000']) {
        if ((await dialog.getByRole('button', { name: '更多高级设置 ↓' }).count()) > 0) await dialog.getByRole('button', { name: '更多高级设置 ↓' }).click();
        await dialog.getByLabel('MTU').fill(typed);
        await dialog.getByRole('button', { name: '收起高级设置 ↑' }).click();
        await dialog.getByRole('button', { name: '下一步' }).click();
        assert.deepEqual(await marks(page, dialog, 'advanced.mtu'), { invalid: 'true', text: MTU, marked: 1 });
        await dialog.getByRole('button', { name: '收起高级设置 ↑' }).waitFor();
      }
      await dialog.getByLabel('MTU').fill('1400');
      await dialog.getByRole('button', { name: '下一步' }).click();
      await dialog.locator('.kv-pair', { hasText: '监听' }).filter({ hasText: 'TCP 23456 · UDP 11011' }).waitFor();
      assert.equal((await callsOf(p, 'create_instance')).length, 0);
    });
  });

  it('a refusal on the last step shows the step and the folded section that hold its field', async () => {
    for (const [detail, key, step, text] of [
      ['invalid field `listeners.udp`: must be >= 1', 'udp', '3传输', PORT],
      ['invalid field `advanced.dev_name`: must be at most 15 bytes, got 48', 'advanced.dev_name', '3传输', '最长 15 字节，不能含「/」「:」或空白；留空则自动生成'],
      ['invalid field `proxy_networks[].cidr`: entry #0 must be a CIDR, got `10.0.0.0/8`', 'proxyNetworks', '2网络', '第 1 行「10.0.0.0/8」不行：每行写成一个 IPv4 网段，例如 192.168.1.0/24（四段 0–255，前缀 0–32，主机位为 0）'],
    ]) {
      const w = world({ list_kernels: { ok: [] }, list_servers: { ok: [] }, create_instance: e3001(detail) });
      await withLegacy(w.answers, async (p, page) => {
        const dialog = await openWizard(page);
        await dialog.getByLabel('名称 *').fill('lan');
        await dialog.getByLabel(/^密钥/).fill('pw');
        for (let i = 0; i < 3; i += 1) await dialog.getByRole('button', { name: '下一步' }).click();
        assert.equal(await stepOf(dialog), '4确认');
        await dialog.locator('.modal-foot .btn-primary').click();
        assert.deepEqual(await marks(page, dialog, key), { invalid: 'true', text, marked: 1 }, detail);
        assert.equal(await stepOf(dialog), step);
        if (key.startsWith('advanced.')) await dialog.getByRole('button', { name: '收起高级设置 ↑' }).waitFor();
        assert.equal((await callsOf(p, 'create_instance')).length, 1);
      });
    }
  });

  it('the editor refuses a bad port in the form, and of a running instance promises nothing B1001 refuses', async () => {
    const w = world({ list_kernels: { ok: [] }, list_servers: { ok: [] }, update_instance: B1001 });
    // A running instance is edited from its fault: an address clash found while it runs.
    w.answers.list_instances.ok[0] = instance('alpha', { fault: 'subnet_conflict' });
    await withLegacy(w.answers, async (p, page) => {
      await nav(page, '实例详情').click();
      await page.locator('.side-row', { hasText: 'alpha' }).click();
      await page.getByRole('button', { name: '编辑实例' }).first().click();
      const dialog = page.getByRole('dialog', { name: '编辑 alpha' });
      await dialog.locator('.banner-info').filter({ hasText: '实例运行中：运行时不能保存改动，先停止实例再保存；改动在下次启动时生效。' }).waitFor();
      await dialog.getByLabel('TCP 监听').fill('70000');
      await dialog.getByRole('button', { name: '保存修改' }).click();
      assert.deepEqual(await marks(page, dialog, 'tcp'), { invalid: 'true', text: PORT, marked: 1 });
      assert.equal((await callsOf(p, 'update_instance')).length, 0);
      await dialog.getByLabel('TCP 监听').fill('11012');
      await dialog.getByLabel('名称 *').fill('alpha2');
      await dialog.getByRole('button', { name: '保存修改' }).click();
      const refusal = dialog.getByRole('alert').filter({ hasText: 'B1001 实例正在运行，请先停止 — 停止实例后再修改配置' });
      await refusal.waitFor();
      assert.equal(await inView(refusal), true);
      assert.equal(await inView(dialog.getByRole('button', { name: '保存修改' })), true);
      assert.equal((await callsOf(p, 'update_instance'))[0].args.patch.listeners.tcp, 11012);
    });
  });
});

describe('a firewall rule with a port out of range', () => {
  const REASON = '本机端口只能是 1–65535 的整数，或留空表示全部';

  it('default interface: 保存 is disabled and says why', async () => {
    await withField(fieldAnswers('stopped', { list_acl_rules: { ok: [] }, system_info: { ok: { elevated: true } } }), async (p, page) => {
      await page.getByRole('button', { name: '打开网络工作台' }).click();
      const sheet = page.locator('.f3-nbench');
      await sheet.getByRole('tab', { name: '安全' }).click();
      await sheet.getByRole('button', { name: '新建规则' }).click();
      const editor = sheet.locator('.f3-editor');
      const save = editor.getByRole('button', { name: '保存' });
      assert.equal(await editor.locator('.f3-book-reason').textContent(), '先填规则名');
      await editor.getByPlaceholder('例如：只允许家里访问 NAS').fill('NAS');
      await editor.getByPlaceholder('留空表示全部').fill('70000');
      assert.equal(await save.isDisabled(), true);
      assert.equal(await editor.locator('.f3-book-reason').textContent(), REASON);
      assert.equal(await save.getAttribute('aria-describedby'), await editor.locator('.f3-book-reason').getAttribute('id'));
      await editor.getByPlaceholder('留空表示全部').fill('5000');
      assert.equal(await save.isDisabled(), false);
      assert.equal(await editor.locator('.f3-book-reason').count(), 0);
    });
  });

  it('legacy interface: 保存 is disabled and says why', async () => {
    const w = world({ list_acl_rules: { ok: [] } });
    await withLegacy(w.answers, async (p, page) => {
      await nav(page, '安全').click();
      await page.getByText('还没有规则').waitFor();
      await page.locator('.book-head').getByRole('button', { name: '新建规则' }).click();
      const d = page.getByRole('dialog', { name: '新建规则' });
      await d.getByPlaceholder('例如：只允许办公室网段访问 NAS').fill('NAS');
      await d.getByPlaceholder('5000').fill('70000');
      assert.equal(await d.getByRole('button', { name: '保存' }).isDisabled(), true);
      assert.equal(await d.locator('.foot-reason').textContent(), REASON);
      await d.getByPlaceholder('5000').fill('5000');
      assert.equal(await d.locator('.foot-reason').count(), 0);
    });
  });
});
