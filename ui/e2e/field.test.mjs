// The default interface in the browser: demo mode and the fake host.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness, wordSplits } from './harness.mjs';
import { detail, network, peer, row, runOnField, summary } from './fieldHost.mjs';

const h = useHarness();

const hubRow = (state = 'running', extra = {}) => row('hub', 'home-hub', state, { ipv4: '10.0.0.1', ...extra });

function homeAnswers({ hubState = 'running', peers = [peer(2), peer(3)], locals = [], recent = [], more = {} } = {}) {
  const rows = [hubRow(hubState), ...locals];
  return {
    dashboard_summary: { ok: summary(rows, recent) },
    list_networks: { ok: [network('home', rows)] },
    instance_detail: { ok: detail(hubState === 'running' ? peers : []) },
    list_instances: { ok: rows.map((r) => ({ id: r.id, status: { state: r.state } })) },
    share_instance: { ok: { link: 'qrb://plain', includes_secret: false } },
    ...more,
  };
}

const labels = (page, sel) => page.locator(sel).evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
const texts = (page, sel) => page.locator(sel).allTextContents();
const activeInside = (page, sel) => page.evaluate((s) => Boolean(document.querySelector(s)?.contains(document.activeElement)), sel);
const activeLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);

// Tab from the last element wraps to the first and back; a focus from script behind the dialog comes back in.
async function checkTrap(page, sel) {
  const count = await page.locator(sel).evaluate((el) => el.querySelectorAll('button:not([disabled]), input:not([disabled]), [tabindex="0"]').length);
  for (let i = 0; i < count + 1; i += 1) {
    await page.keyboard.press('Tab');
    assert.equal(await activeInside(page, sel), true, `Tab ${i} left ${sel}`);
  }
  await page.keyboard.press('Shift+Tab');
  assert.equal(await activeInside(page, sel), true);
  await page.evaluate(() => document.querySelector('.f3-dock-btn')?.focus());
  assert.equal(await activeInside(page, sel), true, 'a focus behind the dialog came back');
}

const withField = (answers, opts, fn) => runOnField(h, answers, opts, fn);

describe('field canvas', () => {
  it('demo mode: cards in status-then-name order with their labels, the hub and the legend', async () => {
    const p = await openPage(h);
    try {
      const { page } = p;
      await page.setViewportSize({ width: 1360, height: 880 });
      await page.goto(h.url);
      await page.waitForSelector('.f3-device');
      await page.waitForFunction(() => document.querySelectorAll('.f3-device').length === 4);
      assert.deepEqual(await labels(page, '.f3-device'), [
        'aws-relay，在线，中转，10.126.126.9',
        'macbook，在线，直连，10.126.126.3',
        'nas-bridge，本机在线，本机，10.126.126.30',
        'office-nas，在线，直连，10.126.126.2',
      ]);
      const lefts = await page.locator('.f3-device').evaluateAll((els) => els.map((e) => [e.style.left, e.style.top]));
      assert.deepEqual(lefts, [
        ['22%', '26%'],
        ['78%', '26%'],
        ['22%', '68%'],
        ['78%', '68%'],
      ]);
      assert.equal(await page.locator('.f3-hub-title').textContent(), 'home-lan');
      assert.equal(await page.locator('.f3-hub-status').textContent(), '已连接 · 4 台设备在线');
      assert.equal(await page.locator('.f3-legend-count').textContent(), '4 台设备，点击查看详情');
      assert.match(await page.locator('.f3-engine').textContent(), /^EasyTier 2\.6\.4UDP.+DEMO$/);
      assert.equal(await page.locator('.f3-links [data-link]').count(), 4);
      assert.equal(await page.locator('.f3-demo-mark').isVisible(), false);
      // At the smallest window the engine chip is gone but a demo mark stays.
      await page.setViewportSize({ width: 960, height: 620 });
      await page.locator('.f3-demo-mark').waitFor();
      assert.equal(await page.locator('.f3-engine').isVisible(), false);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('seven places on a wide window, five when narrow; the rest are in the list', async () => {
    const peers = [peer(1), peer(2), peer(3), peer(4), peer(5), peer(6), peer(7, { latency_ms: 120 })];
    const locals = [row('l1', 'alpha', 'stopped'), row('l2', 'beta', 'stopped')];
    await withField(homeAnswers({ peers, locals }), {}, async (p, page) => {
      await page.waitForFunction(() => document.querySelectorAll('.f3-device').length === 7);
      const first = page.locator('.f3-device').first();
      assert.equal(await first.getAttribute('aria-label'), 'peer-7，高延迟，直连，10.0.0.7');
      assert.deepEqual([await first.evaluate((e) => e.style.left), await first.evaluate((e) => e.style.top)], ['50%', '12.5%']);
      assert.equal(await page.locator('.f3-legend-count').textContent(), '9 台设备，另有 2 台在列表');
      await page.setViewportSize({ width: 1179, height: 800 });
      await page.waitForFunction(() => document.querySelectorAll('.f3-device').length === 5);
      assert.equal(await page.locator('.f3-legend-count').textContent(), '9 台设备，另有 4 台在列表');
      await page.getByRole('button', { name: '列表' }).click();
      await page.locator('.f3-list.is-open').waitFor();
      assert.equal(await page.locator('.f3-list tbody tr').count(), 9);
      assert.equal(await page.locator('.f3-list .f3-sub').textContent(), '9 台设备，7 台在线');
      await page.getByLabel('筛选设备或 IP').fill('p2p');
      assert.equal(await page.locator('.f3-table-empty').textContent(), '没有匹配的设备');
      await page.getByLabel('筛选设备或 IP').fill('10.0.0.4');
      assert.deepEqual(await labels(page, '.f3-list tbody tr'), ['peer-4，在线']);
    });
  });

  it('links only to devices that are up, amber for warnings; the hub note without devices', async () => {
    const peers = [peer(1, { cost: { other: 'x' } }), peer(2)];
    await withField(homeAnswers({ peers, locals: [row('l1', 'alpha', 'stopped')] }), {}, async (p, page) => {
      await page.waitForFunction(() => document.querySelectorAll('.f3-links [data-link]').length === 2);
      const links = await page.locator('.f3-link').evaluateAll((els) => els.map((e) => [e.closest('[data-link]').dataset.link, e.getAttribute('stroke-opacity'), e.getAttribute('stroke')]));
      assert.deepEqual(links, [
        ['peer:id:1', '0.68', 'var(--f3-warning-fill)'],
        ['peer:id:2', '0.5', 'var(--f3-teal)'],
      ]);
      assert.equal(await page.locator('.f3-device[data-status="offline"]').count(), 1);
      assert.equal(await page.locator('.f3-hub-note').count(), 0);
    });
    await withField(homeAnswers({ peers: [] }), {}, async (p, page) => {
      await page.getByText('还没有其他设备。添加一台设备，或等对端上线。').waitFor();
      assert.equal(await page.locator('.f3-device').count(), 0);
    });
  });

  it('without a primary the power button is disabled and the main button leads to the legacy interface', async () => {
    const answers = { dashboard_summary: { ok: summary([]) }, list_networks: { ok: [{ key: 'empty', name: 'empty', instance_ids: [], total: 0, running: 0, cidr: '10.9.0.0/24' }] } };
    await withField(answers, {}, async (p, page) => {
      await page.locator('.f3-hub').waitFor();
      assert.equal(await page.getByRole('button', { name: '连接网络' }).isDisabled(), true);
      assert.equal(await page.locator('.f3-hub-status').textContent(), '当前网络还没有实例');
      await page.getByRole('button', { name: '去旧版创建' }).click();
      await page.waitForSelector('[data-route="legacy"]');
    });
    await withField({ dashboard_summary: { ok: summary([]) }, list_networks: { ok: [] } }, {}, async (p, page) => {
      await page.getByRole('heading', { name: '还没有网络' }).waitFor();
      for (const name of ['创建网络', '加入网络', '刷新']) assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1);
    });
  });
});

describe('field panels and keys', () => {
  it('Escape closes the drawer above the list first, then the list; focus goes back', async () => {
    await withField(homeAnswers(), {}, async (p, page) => {
      await page.getByRole('button', { name: '列表' }).click();
      await page.locator('.f3-list.is-open').waitFor();
      await page.locator('.f3-list tbody tr').first().click();
      await page.locator('.f3-inspector').waitFor();
      assert.equal(await activeLabel(page), '关闭详情');
      await checkTrap(page, '.f3-inspector');
      await page.keyboard.press('Escape');
      await page.locator('.f3-inspector').waitFor({ state: 'detached' });
      assert.equal(await page.locator('.f3-list.is-open').count(), 1);
      assert.equal(await activeLabel(page), 'peer-2，在线');
      await page.keyboard.press('Escape');
      await page.locator('.f3-list.is-open').waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.textContent === '列表');
    });
  });

  it('palette: Ctrl+K in a text field, filtering, wrapping arrows, Enter, Escape', async () => {
    await withField(homeAnswers(), {}, async (p, page) => {
      await page.getByRole('button', { name: '列表' }).click();
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === '筛选设备或 IP');
      await page.keyboard.press('Control+k');
      const input = page.getByRole('combobox', { name: '搜索设备、网络或操作' });
      await input.waitFor();
      assert.equal(await activeLabel(page), '搜索设备、网络或操作');
      await checkTrap(page, '.f3-command');
      await input.focus();
      assert.equal(await input.getAttribute('aria-activedescendant'), 'f3-cmd-device-peer-id-2');
      await page.keyboard.press('ArrowUp');
      assert.equal(await input.getAttribute('aria-activedescendant'), 'f3-cmd-action-quit');
      await page.keyboard.press('ArrowDown');
      assert.equal(await input.getAttribute('aria-activedescendant'), 'f3-cmd-device-peer-id-2');
      await input.fill('quit');
      assert.deepEqual(await texts(page, '.f3-command-label'), ['退出 Quorbel']);
      await input.fill('网络');
      assert.deepEqual(await texts(page, '.f3-command-label'), ['新建网络', '加入网络', '网络工作台', '网络设置']);
      await input.fill('zzz');
      await page.getByText('没有匹配项').waitFor();
      await page.keyboard.press('Enter');
      assert.equal(await input.isVisible(), true);
      await input.fill('0.0.3');
      assert.deepEqual(await texts(page, '.f3-command-label'), ['peer-3']);
      await page.keyboard.press('Enter');
      await page.locator('.f3-inspector h2', { hasText: 'peer-3' }).waitFor();
      assert.equal(await input.count(), 0);
      await page.keyboard.press('Escape');
      // The search pill opens it too, and Escape gives the focus back to the pill.
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: '搜索设备或操作' }).click();
      await input.waitFor();
      await page.keyboard.press('Escape');
      await input.waitFor({ state: 'detached' });
      assert.equal(await activeLabel(page), '搜索设备或操作');
    });
  });

  it('palette at 1360x880: every action shows without a scrollbar, with no device or two', async () => {
    for (const peers of [[], [peer(2), peer(3)]]) {
      await withField(homeAnswers({ peers }), {}, async (p, page) => {
        await page.locator('.f3-hub').waitFor();
        await page.keyboard.press('Control+k');
        const list = page.locator('.f3-command-list');
        await list.waitFor();
        const seen = await list.evaluate((l) => ({ scroll: l.scrollHeight, client: l.clientHeight, bottom: l.closest('.f3-command').getBoundingClientRect().bottom }));
        assert.ok(seen.scroll <= seen.client, `${peers.length} devices: the list scrolls ${JSON.stringify(seen)}`);
        assert.ok(seen.bottom <= 880, `${peers.length} devices: the palette ends inside the window`);
      });
    }
  });

  it('the bell counts the faults that need handling, not deletions or entries of deleted instances', async () => {
    const t = Date.now();
    const recent = [
      { at_ms: t, level: 'error', kind: 'fault', instance_id: 'hub', instance_name: 'home-hub', text: '端口被占用' },
      ...[...Array(12)].map((_, i) => ({ at_ms: t - 1000 * (i + 1), level: 'warn', kind: 'lifecycle', instance_id: `gone-${i}`, instance_name: `gone-${i}`, text: '实例已删除' })),
      { at_ms: t - 14000, level: 'error', kind: 'fault', instance_id: 'gone-0', instance_name: 'gone-0', text: '启动失败' },
      ...[...Array(10)].map((_, i) => ({ at_ms: t - 20000 - i, level: 'info', kind: 'lifecycle', instance_id: 'hub', instance_name: 'home-hub', text: '已启动' })),
    ];
    await withField(homeAnswers({ recent }), {}, async (p, page) => {
      await page.getByRole('button', { name: '通知' }).click();
      const panel = page.getByRole('dialog', { name: '通知' });
      assert.equal(await panel.locator('.f3-sub').textContent(), '最近事件 · 24 条');
      assert.equal(await panel.locator('.f3-badge').textContent(), '1 条需处理');
    });
  });

  it('network menu and notifications: counts, kind labels and the unread dot', async () => {
    const t = Date.now();
    const rows = [hubRow()];
    const other = [row('o1', 'o-1', 'running'), row('o2', 'o-2', 'running'), row('o3', 'o-3', 'stopped')];
    const entry = (at, level, kind, text, name = 'home-hub') => ({ at_ms: at, level, kind, instance_id: 'hub', instance_name: name, text });
    const recent = [entry(t - 1000, 'info', 'kernel', '内核已就绪'), entry(t - 2000, 'info', 'lifecycle', '已启动')];
    const answers = homeAnswers({ recent });
    answers.dashboard_summary = { ok: summary([...rows, ...other], recent) };
    answers.list_networks = { ok: [{ key: 'empty', name: 'empty', instance_ids: [], total: 0, running: 0, cidr: null }, network('home', rows), network('work', other)] };
    await withField(answers, {}, async (p, page) => {
      // The network with the most running instances comes first.
      await page.locator('.f3-hub-title', { hasText: 'work' }).waitFor();
      await page.locator('.f3-switcher').click();
      const menu = page.getByRole('menu', { name: '切换网络' });
      assert.deepEqual(await menu.locator('.f3-menu-count').allTextContents(), ['无实例', '1/1 运行', '2/3 运行']);
      await page.keyboard.press('Escape');
      assert.equal(await menu.count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('f3-switcher')), true);
      await page.locator('.f3-switcher').click();
      await menu.getByRole('menuitemradio', { name: /home/ }).click();
      await page.locator('.f3-hub-title', { hasText: 'home' }).waitFor();
      assert.equal(await menu.count(), 0);

      assert.equal(await page.locator('.f3-bell-dot').count(), 0);
      const withError = [entry(t, 'error', 'fault', '端口被占用'), ...recent];
      await p.setAnswer('dashboard_summary', { ok: summary([...rows, ...other], withError) });
      await p.emit('quorbel://event', { kind: 'instance' });
      await page.locator('.f3-bell-dot').waitFor();
      await page.getByRole('button', { name: '通知' }).click();
      const panel = page.getByRole('dialog', { name: '通知' });
      assert.equal(await panel.locator('.f3-sub').textContent(), '最近事件 · 3 条');
      assert.equal(await panel.locator('.f3-badge').textContent(), '1 条需处理');
      // A kernel entry has no kind label.
      assert.deepEqual(
        (await panel.locator('.f3-notice-line').allTextContents()).map((t) => t.replace(/(刚刚|\d+ 秒前)$/, '')),
        ['home-hub故障', 'home-hub', 'home-hub状态'],
      );
      assert.equal(await page.locator('.f3-bell-dot').count(), 0);
      await page.keyboard.press('Escape');
      assert.equal(await activeLabel(page), '通知');
      assert.equal(await page.locator('.f3-bell-dot').count(), 0);
      const withInfo = [entry(t + 10, 'info', 'lifecycle', 'ok'), ...withError];
      await p.setAnswer('dashboard_summary', { ok: summary([...rows, ...other], withInfo) });
      await p.emit('quorbel://event', { kind: 'instance' });
      await page.waitForTimeout(150);
      assert.equal(await page.locator('.f3-bell-dot').count(), 0);
      await p.setAnswer('dashboard_summary', { ok: summary([...rows, ...other], [entry(t + 20, 'warn', 'system', 'x', ''), ...withInfo]) });
      await p.emit('quorbel://event', { kind: 'instance' });
      await page.locator('.f3-bell-dot').waitFor();
    });
  });

  it('a long network name wraps in its value; labels and times keep to one line', async () => {
    const name = 'a-network-name-long-enough-to-fill-every-row-it-is-shown-in-64ch';
    const hub = row('hub', name, 'running', { ipv4: '10.0.0.1' });
    const recent = [{ at_ms: Date.now() - 5000, level: 'error', kind: 'fault', instance_id: 'hub', instance_name: name, text: '启动失败：监听端口被占用' }];
    const answers = homeAnswers({
      more: {
        dashboard_summary: { ok: summary([hub], recent) },
        list_networks: { ok: [network(name, [hub])] },
        get_instance: { ok: { id: 'hub', name, network_name: name, kind: 'tun', dhcp: true, listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false }, peers: [], proxy_networks: [] } },
      },
    });
    // Texts laid out on more than one line.
    const wrapped = (page, sel) =>
      page.locator(sel).evaluateAll((els) =>
        els
          .filter((e) => {
            const r = document.createRange();
            r.selectNodeContents(e);
            return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size > 1;
          })
          .map((e) => e.textContent),
      );
    await withField(answers, { width: 960, height: 620, waitForHub: true }, async (p, page) => {
      await page.getByRole('button', { name: '通知' }).click();
      await page.locator('.f3-notice-line time').waitFor();
      assert.deepEqual(await wrapped(page, '.f3-notice-line time, .f3-notice-line .f3-tag'), []);
      await page.keyboard.press('Escape');

      await page.locator('.f3-device').first().click();
      await page.locator('.f3-inspector').getByText(name).waitFor();
      assert.deepEqual(await wrapped(page, '.f3-inspector .f3-kv dt'), []);
      assert.deepEqual(await wrapped(page, '.f3-inspector .f3-kv dd'), [name], 'the value wraps instead');
      await page.keyboard.press('Escape');

      // The configuration cards stand in two columns on a wide window.
      await page.setViewportSize({ width: 1360, height: 880 });
      await page.keyboard.press('Control+k');
      await page.getByRole('combobox').fill('实例工作台');
      await page.keyboard.press('Enter');
      await page.locator('.f3-bench').getByRole('tab', { name: '配置' }).click();
      await page.locator('.f3-bench .f3-kv dd', { hasText: name }).first().waitFor();
      assert.deepEqual(await wrapped(page, '.f3-bench .f3-kv dt'), []);
    });
  });
});

describe('field theme', () => {
  const LIGHT = 'rgb(238, 242, 239)';
  const DARK = 'rgb(16, 19, 23)';
  const rgb = (page) => page.locator('.ui-v3').evaluate((e) => {
    const probe = document.createElement('div');
    probe.style.color = getComputedStyle(e).getPropertyValue('--f3-canvas');
    e.appendChild(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  });
  const cases = [
    ['system on a dark system', 'system', 'dark', DARK],
    ['system on a light system', 'system', 'light', LIGHT],
    ['light chosen on a dark system', 'light', 'dark', LIGHT],
    ['dark chosen on a light system', 'dark', 'light', DARK],
  ];
  for (const [name, theme, colorScheme, expected] of cases) {
    it(`colours follow the chosen theme, or the system's: ${name}`, async () => {
      await runOnField(h, homeAnswers(), { theme, colorScheme }, async (p, page) => {
        assert.equal(await rgb(page), expected);
        if (theme === 'system') {
          // The system switching while the page is open is followed at once.
          await page.emulateMedia({ colorScheme: colorScheme === 'dark' ? 'light' : 'dark' });
          await page.waitForFunction(
            (want) => document.querySelector('.ui-v3')?.getAttribute('data-resolved-theme') === want,
            colorScheme === 'dark' ? 'light' : 'dark',
          );
          assert.equal(await rgb(page), expected === DARK ? LIGHT : DARK);
        }
      });
    });
  }
});

describe('field dialogs', () => {
  it('invite: the link without and with the secret, only the newest answer shown, copy', async () => {
    const answers = homeAnswers({ more: { share_instance: { seq: [{ ok: { link: 'qrb://first', includes_secret: false } }, { ok: { link: 'qrb://with-secret', includes_secret: true } }, { ok: { link: 'qrb://plain-again', includes_secret: false } }] } } });
    await withField(answers, {}, async (p, page) => {
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url });
      await page.locator('.f3-hub').waitFor();
      await p.hold('share_instance');
      await page.getByRole('button', { name: '分享' }).click();
      const field = page.getByLabel('邀请链接');
      assert.equal(await field.inputValue(), '正在生成…');
      await page.getByLabel('同时包含网络密钥（拿到链接的人可以直接入网）').check();
      await page.getByText('链接里含有密钥，拿到的人都能加入这张网络。只发给信任的人，不要贴到公开群组。').waitFor();
      await p.release('share_instance');
      await page.waitForFunction(() => document.querySelector('[aria-label="邀请链接"]').value === 'qrb://with-secret');
      await page.waitForTimeout(100);
      assert.equal(await field.inputValue(), 'qrb://with-secret');
      assert.deepEqual(
        (await p.callsOf('share_instance')).map((c) => [c.keys, c.args]),
        [
          [['instanceId', 'includeSecret'], { instanceId: 'hub', includeSecret: false }],
          [['instanceId', 'includeSecret'], { instanceId: 'hub', includeSecret: true }],
        ],
      );
      assert.equal(await page.locator('.f3-qr canvas').count(), 1);
      assert.equal(await activeInside(page, '.f3-invite'), true);
      await checkTrap(page, '.f3-invite');
      await page.getByRole('button', { name: '复制邀请链接' }).click();
      await page.getByRole('status').filter({ hasText: '邀请链接已复制' }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'qrb://with-secret');
      assert.equal(await page.locator('.f3-invite .f3-btn-primary').textContent(), '已复制');
      await page.getByRole('button', { name: '完成' }).click();
      await page.waitForFunction(() => document.activeElement?.textContent === '分享');
      // Opening again starts without the secret.
      await page.getByRole('button', { name: '分享' }).click();
      await page.waitForFunction(() => document.querySelector('[aria-label="邀请链接"]')?.value === 'qrb://plain-again');
      assert.equal(await page.getByLabel('同时包含网络密钥（拿到链接的人可以直接入网）').isChecked(), false);
      await page.getByText('链接不含密钥。对方导入后仍需你单独告知密钥，才能连上同一张网。').waitFor();
      assert.equal((await p.callsOf('share_instance')).at(-1).args.includeSecret, false);
    });
  });

  it('invite: a refused link shows the error and keeps both buttons disabled; no instance, no dialog', async () => {
    const refused = { err: { code: 'B1004', message: '找不到该实例', hint: '刷新列表后重试' } };
    await withField(homeAnswers({ more: { share_instance: refused } }), {}, async (p, page) => {
      await page.locator('.f3-hub').waitFor();
      await page.getByRole('button', { name: '分享' }).click();
      await page.locator('.f3-invite .f3-callout.is-error').waitFor();
      assert.equal(await page.locator('.f3-invite .f3-callout.is-error').textContent(), 'B1004 找不到该实例 — 刷新列表后重试');
      assert.equal(await page.getByLabel('邀请链接').getAttribute('placeholder'), 'B1004 找不到该实例 — 刷新列表后重试');
      assert.equal(await page.getByRole('button', { name: '复制', exact: true }).isDisabled(), true);
      assert.equal(await page.getByRole('button', { name: '复制邀请链接' }).isDisabled(), true);
    });
    const none = { dashboard_summary: { ok: summary([]) }, list_networks: { ok: [{ key: 'e', name: 'e', instance_ids: [], total: 0, running: 0, cidr: null }] } };
    await withField(none, {}, async (p, page) => {
      await page.locator('.f3-hub').waitFor();
      await page.getByRole('button', { name: '分享' }).click();
      await page.getByRole('status').filter({ hasText: '当前网络没有可分享的实例。先创建或启动一个实例。' }).waitFor();
      assert.equal(await page.locator('.f3-invite').count(), 0);
      assert.equal((await p.callsOf('share_instance')).length, 0);
    });
  });

  it('start failure: the panel per fault kind, never a toast; retry while busy ignores Escape', async () => {
    const startErr = { err: { code: 'E1008', message: '监听端口被占用', hint: '换一个端口' } };
    const listWith = (fault) => ({ ok: [{ id: 'hub', status: { state: 'stopped', ...(fault ? { fault } : {}) } }] });
    const cases = [
      ['port_conflict', listWith('port_conflict'), startErr, '启动失败 · 端口被占用', 'config', ['编辑配置', '查看日志']],
      ['kernel_missing', listWith('kernel_missing'), startErr, '启动失败 · 缺少内核', 'kernel', ['打开内核中心', '查看日志', '更多详情']],
      ['permission_required', listWith('permission_required'), startErr, '启动失败 · 需要管理员权限', 'permission', ['以管理员重启', '查看日志', '更多详情']],
      ['crash_loop', listWith('crash_loop'), startErr, '启动失败 · 反复崩溃', 'other', ['查看日志']],
      // A refusal before launch records no fault: its code gives the kind.
      ['a backend code only', { err: 'no list' }, { err: { code: 'E1001', message: '所选内核版本未安装', hint: 'x' } }, '启动失败 · 缺少内核', 'kernel', ['打开内核中心', '查看日志', '更多详情']],
      ['a code of no kind', { err: 'no list' }, { err: { code: 'B1005', message: '暂无日志', hint: 'x' } }, '启动失败', 'other', ['查看日志']],
    ];
    const hints = {
      config: '端口、网段或密钥配置有问题。打开配置修正后，再回来重试。',
      kernel: '内核缺失或不可执行。去内核中心安装或切换默认内核，再回来重试。',
      permission: 'TUN 组网需要管理员权限。可以以管理员重启，或把实例改成无 TUN 代理后再试。',
      other: '查看实例日志确认原因；修复后可以直接重试，实例不需要重建。',
    };
    await withField(homeAnswers({ hubState: 'stopped' }), {}, async (p, page) => {
      const panel = page.locator('.f3-start-failure');
      for (const [name, list, err, eyebrow, group, buttons] of cases) {
        await p.setAnswer('list_instances', list);
        await p.setAnswer('start_instance', err);
        await page.getByRole('button', { name: '连接网络' }).first().click();
        await panel.waitFor();
        assert.equal(await panel.locator('.f3-eyebrow').textContent(), eyebrow, name);
        assert.equal(await panel.locator('.f3-failure-hint').textContent(), hints[group], name);
        assert.deepEqual(await panel.locator('.f3-modal-body .f3-actions button').allTextContents(), buttons, name);
        assert.equal(await panel.locator('h2').textContent(), '「home-hub」没有启动');
        assert.equal(await panel.locator('.f3-failure-message').textContent(), `${err.err.code} ${err.err.message} — ${err.err.hint}`);
        await page.waitForFunction(() => document.activeElement?.textContent === '重试启动');
        assert.equal(await page.locator('.f3-toast').count(), 0);
        await page.getByRole('button', { name: '稍后处理' }).click();
        await panel.waitFor({ state: 'detached' });
      }
      // A tab choice closes the panel; a retry holds the panel against Escape until it ends.
      await page.getByRole('button', { name: '连接网络' }).first().click();
      await panel.waitFor();
      await checkTrap(page, '.f3-start-failure');
      await p.hold('start_instance');
      await page.getByRole('button', { name: '重试启动' }).click();
      await page.getByRole('button', { name: '重试中…' }).waitFor();
      assert.equal(await page.getByRole('button', { name: '稍后处理' }).isDisabled(), true);
      await page.keyboard.press('Escape');
      await page.mouse.click(5, 400);
      assert.equal(await panel.count(), 1);
      await p.setAnswer('start_instance', { ok: null });
      await p.release('start_instance');
      await panel.waitFor({ state: 'detached' });
      await page.getByRole('status').filter({ hasText: '已启动「home-hub」' }).waitFor();
      assert.deepEqual((await p.callsOf('start_instance')).at(-1).args, { instanceId: 'hub' });
    });
  });

  it('connect starts every instance of the network, the primary first, and names each one that did not start', async () => {
    const locals = [row('l1', 'alpha', 'stopped'), row('l2', 'beta', 'stopped')];
    const taken = { err: { code: 'E2002', message: '端口已被占用', hint: 'TCP 11010 被实例「home-hub」占用' } };
    const cases = [
      ['all start', { byId: { hub: { ok: null }, l1: { ok: null }, l2: { ok: null } } }, null, []],
      ['one refused', { byId: { hub: { ok: null }, l1: { ok: null }, l2: taken } }, '「beta」没有启动', []],
      ['the primary and one more refused', { byId: { hub: taken, l1: { ok: null }, l2: taken } }, '「home-hub」没有启动', ['「beta」：E2002 端口已被占用 — TCP 11010 被实例「home-hub」占用']],
    ];
    for (const [name, answer, title, also] of cases) {
      await withField(homeAnswers({ hubState: 'stopped', locals, more: { start_instance: answer } }), {}, async (p, page) => {
        await page.getByRole('button', { name: '连接网络' }).first().click();
        if (!title) await page.getByRole('status').filter({ hasText: '已连接网络' }).waitFor();
        else {
          const panel = page.locator('.f3-start-failure');
          await panel.waitFor();
          assert.equal(await panel.locator('h2').textContent(), title, name);
          assert.deepEqual(await panel.locator('.f3-failure-also li').allTextContents(), also, name);
          assert.equal(await page.getByText('已连接网络').count(), 0, name);
        }
        assert.deepEqual((await p.callsOf('start_instance')).map((c) => c.args.instanceId), ['hub', 'l1', 'l2'], name);
      });
    }
  });

  it('disconnect stops every running instance at once; a failed stop is an error toast', async () => {
    const locals = [row('l1', 'alpha', 'running'), row('l2', 'beta', 'stopped')];
    await withField(homeAnswers({ locals }), {}, async (p, page) => {
      await page.getByRole('button', { name: '断开连接' }).click();
      await page.getByRole('status').filter({ hasText: '已断开连接' }).waitFor();
      assert.deepEqual(
        (await p.callsOf('stop_instance')).map((c) => c.args.instanceId),
        ['hub', 'l1'],
      );
      await p.setAnswer('stop_instance', { err: { code: 'B1200', message: '停止失败', hint: '' } });
      await page.getByRole('button', { name: '断开连接' }).click();
      await page.getByRole('alert').filter({ hasText: 'B1200 停止失败' }).waitFor();
      assert.equal(await page.locator('.f3-toast.is-error').textContent(), 'B1200 停止失败');
      assert.equal(await page.locator('.f3-start-failure').count(), 0);
    });
  });

  it('the close question keeps 窗口 on one line at every width', async () => {
    for (const tray of [{ ok: 'main' }, { ok: null }]) {
      await withField(homeAnswers({ more: { 'tray|get_by_id': tray } }), {}, async (p, page) => {
        await p.emit('quorbel://close-ask', null);
        const dialog = page.locator('.f3-close-ask');
        await dialog.waitFor();
        for (const [width, height] of [[1360, 880], [960, 620], [700, 620], [540, 620], [420, 620]]) {
          await page.setViewportSize({ width, height });
          const split = await wordSplits(dialog, '窗口');
          assert.deepEqual(split, [], `${width}px, tray ${tray.ok}`);
        }
      });
    }
  });

  it('Chinese words for what the backend and the kernel write; the about note follows the tray', async () => {
    const recent = [{ at_ms: Date.now(), level: 'info', kind: 'lifecycle', instance_name: 'system', text: '已恢复上次运行的 1 个实例' }];
    const routes = [{ ipv4: '10.0.0.7', hostname: 'peer-7', proxy_cidrs: [], next_hop_ipv4: 'DIRECT', next_hop_hostname: '', cost: 'p2p', path_len: 1, path_latency_ms: 3 }];
    const settings = { get_settings: { ok: { base_dir: '/home/u/.quorbel' } }, system_info: { ok: {} } };
    for (const [tray, note] of [
      [{ ok: 'main' }, '退出前会逐个停止正在运行的实例。只关窗口则最小化到托盘，实例继续运行。'],
      [{ ok: null }, '退出前会逐个停止正在运行的实例。只关窗口则缩到任务栏，实例继续运行。'],
    ]) {
      await withField(homeAnswers({ recent, more: { 'tray|get_by_id': tray, instance_routes: { ok: routes }, ...settings } }), {}, async (p, page) => {
        await page.getByRole('button', { name: '通知' }).click();
        assert.equal(await page.locator('.f3-notice-line strong').first().textContent(), '系统');
        await page.keyboard.press('Escape');
        await page.getByRole('button', { name: '设置' }).click();
        await page.locator('.f3-side').getByRole('button', { name: '外观' }).click();
        await page.getByText('主题偏好保存在本机，重启后保留。').waitFor();
        await page.locator('.f3-side').getByRole('button', { name: '关于' }).click();
        await page.getByText(note).waitFor();
        await page.keyboard.press('Escape');
        await page.getByRole('button', { name: '打开网络工作台' }).click();
        await page.getByRole('tab', { name: '路由' }).click();
        await page.locator('.f3-nbench .f3-routes li').first().getByText('下一跳 直连').waitFor();
      });
    }
  });

  it('close question: the event closes the palette; minimise, quit while quitting, cancel', async () => {
    await withField(homeAnswers({ more: { 'tray|get_by_id': { ok: 'main' } } }), {}, async (p, page) => {
      await page.locator('.f3-hub').waitFor();
      await page.keyboard.press('Control+k');
      await page.locator('.f3-command').waitFor();
      await p.emit('quorbel://close-ask', null);
      const dialog = page.locator('.f3-close-ask');
      await dialog.waitFor();
      assert.equal(await page.locator('.f3-command').count(), 0);
      await page.waitForFunction(() => document.activeElement?.textContent === '最小化到托盘');
      assert.deepEqual(await dialog.locator('.f3-modal-foot button').allTextContents(), ['取消', '退出并关闭所有实例', '最小化到托盘']);
      await checkTrap(page, '.f3-close-ask');
      await page.getByRole('button', { name: '最小化到托盘' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal((await p.callsOf('hide_main_window')).length, 1);

      await page.evaluate(() => window.__quorbelOnCloseAsk());
      await dialog.waitFor();
      await p.hold('quit_and_stop_all');
      await page.getByRole('button', { name: '退出并关闭所有实例' }).click();
      await page.getByRole('button', { name: '正在退出…' }).waitFor();
      assert.deepEqual(await dialog.locator('button').evaluateAll((els) => els.map((e) => e.disabled)), [true, true, true, true]);
      await page.keyboard.press('Escape');
      assert.equal(await dialog.count(), 1);
      await p.release('quit_and_stop_all');
      await page.getByRole('button', { name: '退出并关闭所有实例' }).waitFor();
      assert.equal((await p.callsOf('quit_and_stop_all')).length, 1);
      await page.getByRole('button', { name: '取消', exact: true }).click();
      await dialog.waitFor({ state: 'detached' });
    });
  });

  it('copy: the drawer copies the address; a failed copy says so; toasts replace each other', async () => {
    await withField(homeAnswers(), {}, async (p, page) => {
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url });
      await page.locator('.f3-device').first().click();
      await page.getByRole('button', { name: '复制虚拟地址' }).click();
      await page.getByRole('status').filter({ hasText: '虚拟地址已复制' }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '10.0.0.2');
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
        document.execCommand = () => false;
      });
      await page.waitForTimeout(1000);
      await page.getByRole('button', { name: '复制虚拟地址' }).click();
      const second = Date.now();
      await page.getByRole('alert').filter({ hasText: '复制失败，请手动选择' }).waitFor();
      assert.equal(await page.locator('.f3-toast').count(), 1);
      await page.waitForTimeout(2300 - (Date.now() - second));
      assert.equal(await page.locator('.f3-toast').count(), 1, 'the second toast lasts its own 2800 ms');
      await page.locator('.f3-toast').waitFor({ state: 'detached', timeout: 1500 });
      assert.ok(Date.now() - second < 3600);
    });
  });

  it('the same model error toasts once until a poll succeeds', async () => {
    const answers = homeAnswers({ more: { dashboard_summary: { err: { code: 'B1500', message: '后端忙', hint: '' } } } });
    await withField(answers, {}, async (p, page) => {
      const count = () => page.evaluate(() => window.__toasts.filter((t) => t === 'B1500 后端忙').length);
      await page.getByRole('alert').filter({ hasText: 'B1500 后端忙' }).waitFor();
      for (let i = 0; i < 2; i += 1) {
        await p.emit('quorbel://event', { kind: 'instance' });
        await page.waitForTimeout(120);
      }
      assert.ok((await p.callsOf('dashboard_summary')).length >= 3);
      assert.equal(await count(), 1);
      await p.setAnswer('dashboard_summary', { ok: summary([hubRow()]) });
      await p.emit('quorbel://event', { kind: 'instance' });
      await page.locator('.f3-hub-title', { hasText: 'home' }).waitFor();
      await p.setAnswer('dashboard_summary', { err: { code: 'B1500', message: '后端忙', hint: '' } });
      await p.emit('quorbel://event', { kind: 'instance' });
      await page.waitForFunction(() => window.__toasts.filter((t) => t === 'B1500 后端忙').length === 2);
    });
  });
});
