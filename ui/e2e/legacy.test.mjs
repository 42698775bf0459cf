import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answerConfirm, callsOf, openPage, useHarness, wordSplits } from './harness.mjs';
import { dashRow, instance, nav, openLegacy, summaryOf, world } from './legacyFixtures.mjs';

const h = useHarness();

const legacy = (options) => openLegacy(h, options);

const title = (page) => page.locator('.topbar-title').textContent();
const emit = (page, event, payload) =>
  page.evaluate(([e, pl]) => (window.__hostListeners[e] ?? []).forEach((fn) => fn(pl)), [event, payload]);

describe('legacy shell in demo mode', () => {
  it('navigates between the views and leaves for the field view', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await page.getByText('DEMO 数据').waitFor();
      await page.locator('.icard').first().waitFor();
      assert.equal(await title(page), '总览');
      await page.waitForFunction(() => !document.querySelector('.appnav button[title="先选择一个实例"]'));
      assert.equal(await nav(page, '实例详情').getAttribute('title'), '查看 home-lan');
      for (const [label, heading, id] of [
        ['内核中心', '内核中心', 'kernels'],
        ['服务', '服务', 'services'],
        ['安全', '安全', 'acl'],
        ['成员', '成员', 'members'],
        ['设置', '设置', 'settings'],
        ['实例详情', '实例详情', 'detail'],
        ['总览', '总览', 'dashboard'],
      ]) {
        await nav(page, label).click();
        assert.equal(await title(page), heading);
        assert.equal(await page.locator('.appmain').getAttribute('data-view'), id);
        assert.equal(await nav(page, label).getAttribute('class'), 'nav-item is-on');
      }
      // A card opens its instance's details.
      await page.locator('.icard', { hasText: 'office-lan' }).click();
      assert.equal(await title(page), '实例详情');
      assert.equal(await nav(page, '实例详情').getAttribute('title'), '查看 office-lan');
      await nav(page, '网络现场').click();
      await page.waitForSelector('[data-route="field"]');
      assert.equal(await page.evaluate(() => window.location.hash), '#/');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('shows the health lamp and narrows the dashboard to what needs attention', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      const lamp = page.locator('.health-lamp');
      await page.waitForFunction(() => document.querySelector('.health-lamp')?.textContent === '3/5 运行· 1 异常');
      assert.match(await lamp.getAttribute('class'), /is-severe/);
      assert.equal(await lamp.getAttribute('title'), '1 个实例异常，点击查看需处理列表');
      const item = page.locator('.attention-item');
      assert.equal(await item.count(), 1);
      assert.equal(await item.locator('.attention-text').textContent(), 'game-relay：端口被占用');
      assert.deepEqual(await item.locator('button').allTextContents(), ['重启', '查看']);
      await nav(page, '设置').click();
      await lamp.click();
      assert.equal(await title(page), '总览');
      await page.waitForFunction(() => document.querySelectorAll('.icard').length === 1);
      assert.equal(await page.locator('.icard .icard-name').textContent(), 'game-relay');
      assert.equal(await page.getByRole('button', { name: '需处理' }).getAttribute('aria-pressed'), 'true');
      assert.equal(await page.locator('.dash-count').textContent(), '1/5');
      // The "running" figure toggles its own filter.
      await page.locator('.kpi-btn').click();
      await page.waitForFunction(() => document.querySelectorAll('.icard').length === 3);
      await page.locator('.kpi-btn').click();
      await page.waitForFunction(() => document.querySelectorAll('.icard').length === 5);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('keeps every figure inside its card from the smallest window to 1920 px, and each card foot on one line at 1360 and 1920', async () => {
    const big = world();
    Object.assign(big.answers.dashboard_summary.ok.totals, { tx_bps: 9.9e6, rx_bps: 9.9e6, online: 12, p2p: 9, relay: 3, unknown: 3, avg_latency_ms: 118 });
    const sizes = [
      [960, 620],
      [1360, 880],
      [1920, 1080],
    ];
    for (const [name, options, [width, height]] of [['demo', {}], ['large figures', { host: big.answers }]].flatMap((c) => sizes.map((s) => [...c, s]))) {
      const p = await legacy(options);
      const { page } = p;
      try {
        await page.setViewportSize({ width, height });
        await page.locator('.kpi-strip .kpi-value').first().waitFor();
        await page.waitForFunction(() => /B\/s/.test(document.querySelectorAll('.kpi-strip .kpi-value')[2]?.textContent ?? ''));
        const spills = await page.locator('.kpi-strip .kpi').evaluateAll((cards) =>
          cards.flatMap((card) => {
            const c = card.getBoundingClientRect();
            return [...card.querySelectorAll('.kpi-value > span, .kpi-label, .kpi-foot')]
              .filter((e) => e.getBoundingClientRect().right > c.right - 1 || e.getBoundingClientRect().left < c.left)
              .map((e) => e.textContent);
          }),
        );
        assert.deepEqual(spills, [], `${name} at ${width} px: nothing runs past its card`);
        const wrapped = await page.locator('.kpi-strip .kpi-foot').evaluateAll((feet) =>
          feet.filter((e) => e.getBoundingClientRect().height > 1.5 * parseFloat(getComputedStyle(e).lineHeight || '18')).map((e) => e.textContent),
        );
        // The smallest window wraps long feet under their figures; the usual sizes keep them to one line.
        if (width >= 1360) assert.deepEqual(wrapped, [], `${name} at ${width} px: each foot keeps to one line`);
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    }
  });

  it('a still dashboard draws again only for its polls, not for every tick of its clock', async () => {
    const w = world();
    const p = await openPage(h, { host: w.answers });
    const { page } = p;
    try {
      await page.addInitScript(() => {
        window.__commits = 0;
        window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = { supportsFiber: true, renderers: new Map(), inject: () => 1, onCommitFiberRoot: () => (window.__commits += 1), onCommitFiberUnmount() {}, onPostCommitFiberRoot() {}, checkDCE() {} };
      });
      await page.clock.install();
      await page.setViewportSize({ width: 1360, height: 880 });
      await page.goto(`${h.url}#/legacy`);
      await page.locator('.icard').first().waitFor();
      // Each summary is made when it is asked for, as the backend's are.
      await page.evaluate(() => {
        const made = window.__hostAnswers.dashboard_summary.ok;
        window.__hostAnswers.dashboard_summary = {
          get ok() {
            return { ...made, generated_at_ms: Date.now() };
          },
        };
      });
      await page.clock.runFor(8000);
      await page.waitForTimeout(200);
      await page.evaluate(() => (window.__commits = 0));
      const polls = (await callsOf(p, 'dashboard_summary')).length;
      for (let i = 0; i < 10; i++) {
        await page.clock.runFor(1000);
        await page.waitForTimeout(30);
      }
      const polled = (await callsOf(p, 'dashboard_summary')).length - polls;
      const commits = await page.evaluate(() => window.__commits);
      assert.ok(polled >= 4, `${polled} polls`);
      // A poll is drawn in two passes at most (its summary, and the network list asked for with it).
      assert.ok(commits <= 2 * polled + 1, `${commits} renders for ${polled} polls in 10 s`);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('cycles the theme system → light → dark → system and stores it', async () => {
    const p = await legacy({ colorScheme: 'dark' });
    const { page } = p;
    try {
      const btn = page.locator('.theme-btn');
      const state = () =>
        page.evaluate(() => ({
          attr: document.documentElement.getAttribute('data-theme'),
          stored: localStorage.getItem('quorbel.theme'),
          bg: getComputedStyle(document.querySelector('.legacy-app')).backgroundColor,
          label: document.querySelector('.theme-btn').getAttribute('aria-label'),
        }));
      const DARK = 'rgb(28, 28, 28)';
      const LIGHT = 'rgb(243, 243, 243)';
      assert.deepEqual(await state(), { attr: null, stored: null, bg: DARK, label: '外观：跟随系统，点击切换' });
      assert.equal(await btn.getAttribute('title'), '外观：跟随系统（点击切换 跟随系统 → 浅色 → 深色）');
      await btn.click();
      assert.deepEqual(await state(), { attr: 'light', stored: 'light', bg: LIGHT, label: '外观：浅色，点击切换' });
      await btn.click();
      assert.deepEqual(await state(), { attr: 'dark', stored: 'dark', bg: DARK, label: '外观：深色，点击切换' });
      await btn.click();
      assert.deepEqual(await state(), { attr: null, stored: 'system', bg: DARK, label: '外观：跟随系统，点击切换' });
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('settings: no update check without the host, theme buttons, retention clamp, export', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await nav(page, '设置').click();
      await page.getByText('当前版本 v2.1.0').waitFor();
      assert.equal(await page.getByRole('button', { name: '检查更新' }).count(), 0);
      assert.equal(await page.getByRole('button', { name: '打开发布页' }).count(), 1);
      assert.equal(await page.getByRole('button', { name: '已保存' }).isDisabled(), true);
      const day = page.getByLabel('保留天数');
      await day.fill('4x00');
      await day.blur();
      assert.equal(await day.inputValue(), '365');
      await day.fill('');
      await day.blur();
      assert.equal(await day.inputValue(), '1');
      await page.getByRole('button', { name: '保存设置' }).click();
      await page.getByText('设置已保存').waitFor();
      await page.getByRole('group', { name: '明暗主题' }).getByRole('button', { name: '深色' }).click();
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
      await page.getByRole('button', { name: '导出诊断包' }).click();
      await page.getByText('（14 个文件，47.1 KB）').waitFor();
      assert.equal(await page.locator('.kv dt', { hasText: '密钥保护' }).locator('xpath=following-sibling::dd[1]').textContent(), '系统凭据保护');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('legacy shell with the host', () => {
  it('dashboard: the network note, stale events purged, a waiting row', async () => {
    const w = world({ upsert_network: { ok: [{ key: 'lab', name: 'lab', instance_ids: ['alpha', 'beta', 'relay-1'], total: 3, running: 1, note: '两台机器', cidr: null }] }, purge_events: { ok: { removed: 2, kept: 1 } } });
    const summary = w.answers.dashboard_summary.ok;
    summary.instances[0] = { ...summary.instances[0], has_data: false, stale_ms: 90000 };
    summary.orphan_events = 2;
    summary.recent = [
      { at_ms: Date.now(), level: 'error', kind: 'fault', instance_id: 'beta', instance_name: 'beta', text: '启动失败' },
      { at_ms: Date.now() - 1000, level: 'info', kind: 'system', instance_name: 'Quorbel', text: '已启动' },
    ];
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      const alpha = page.locator('.icard', { hasText: 'alpha' });
      await alpha.getByText('等待采样').waitFor();
      assert.equal(await alpha.getAttribute('class'), 'icard');
      await page.getByText('⚠ 1 故障').waitFor();
      await page.getByText('记录中 2 条失效').waitFor();
      await page.getByRole('button', { name: '最近 2 条' }).click();
      const before = (await callsOf(p, 'dashboard_summary')).length;
      await page.getByRole('button', { name: '清理 2 条失效' }).click();
      await page.waitForFunction((n) => window.__hostCalls.filter((c) => c.name === 'dashboard_summary').length > n, before);
      assert.equal((await callsOf(p, 'purge_events')).length, 1);
      await page.locator('.ev-line.is-link', { hasText: '启动失败' }).click();
      assert.equal(await title(page), '实例详情');
      await nav(page, '总览').click();

      assert.equal(await page.locator('.dash-head h2').textContent(), 'lab');
      await page.getByRole('button', { name: '加备注' }).click();
      const d = page.getByRole('dialog', { name: '网络 · lab' });
      await d.getByText('3 个实例共用这个名字。备注只存在本机，不进内核参数。').waitFor();
      const save = d.getByRole('button', { name: '保存' });
      assert.equal(await save.isDisabled(), true);
      await d.getByPlaceholder('例如：家里两台机器 + 公司跳板').fill('  两台机器 ');
      await d.getByText('7/200').waitFor();
      await save.click();
      await page.locator('.dash-note').getByText('两台机器').waitFor();
      assert.equal(await page.getByRole('button', { name: '编辑', exact: true }).count(), 1);
      assert.deepEqual((await callsOf(p, 'upsert_network')).map((c) => c.args), [{ input: { name: 'lab', note: '两台机器', cidr: null } }]);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('event counts count what they say: the newest 24, the stale entries of the whole record, the faults among them', async () => {
    const w = world();
    const summary = w.answers.dashboard_summary.ok;
    const at = Date.now();
    summary.recent = [
      { at_ms: at, level: 'error', kind: 'fault', instance_id: 'beta', instance_name: 'beta', text: '启动失败' },
      ...[...Array(12)].map((_, i) => ({ at_ms: at - 1000 * (i + 1), level: 'warn', kind: 'lifecycle', instance_id: `gone-${i}`, instance_name: `gone-${i}`, text: '实例已删除' })),
      ...[...Array(11)].map((_, i) => ({ at_ms: at - 20000 - i, level: 'info', kind: 'lifecycle', instance_id: 'alpha', instance_name: 'alpha', text: '已启动' })),
    ];
    summary.orphan_events = 45;
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      await page.getByText('⚠ 1 故障').waitFor();
      await page.getByText('记录中 45 条失效').waitFor();
      await page.getByRole('button', { name: '最近 24 条' }).click();
      await page.getByRole('button', { name: '清理 45 条失效' }).waitFor();
      assert.equal(await page.locator('.events-body .ev-line').count(), 24);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('a card of an instance that never ran says so instead of when it stopped', async () => {
    const views = [instance('alpha', { state: 'created', ipv4: undefined, dhcp: true }), instance('beta', { state: 'stopped' })];
    const w = world({ list_instances: { ok: views }, dashboard_summary: { ok: summaryOf(views.map((v) => dashRow(v))) } });
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      const card = (name) => page.locator('.icard', { hasText: name }).locator('.icard-rate');
      await card('alpha').waitFor();
      assert.equal(await card('alpha').textContent(), '还没有运行过');
      assert.match(await card('beta').textContent(), / 停止$/);
      assert.equal(await page.locator('.icard', { hasText: 'alpha' }).locator('.fig-value.mono').first().textContent(), '未运行，启动后分配');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('shows names, notes and log lines from outside as text', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const w = world({
      instance_log: { ok: { path: '/x', lines: [hostile], truncated: false } },
      instance_detail: { ok: { metrics: { samples: [] }, topology: { peers: [{ key: 'k', hostname: hostile, ipv4: '10.1.0.9', cost: 'p2p', latency_ms: 1 }], diff: {} }, node: null } },
      instance_routes: { ok: [] },
    });
    w.answers.list_instances.ok[0].name = hostile;
    w.answers.dashboard_summary.ok.instances[0].name = hostile;
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      await page.locator('.icard-name', { hasText: 'onerror' }).waitFor();
      await nav(page, '实例详情').click();
      await page.locator('.log-box', { hasText: 'onerror' }).waitFor();
      await page.locator('.react-flow__node', { hasText: 'onerror' }).waitFor();
      assert.equal(await page.locator('#root img').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('with no instance: nothing selected and the first steps', async () => {
    const empty = summaryOf([]);
    const p = await legacy({ host: world({ list_instances: { ok: [] }, dashboard_summary: { ok: empty }, list_kernels: { ok: [] }, list_networks: { ok: [] } }).answers });
    const { page } = p;
    try {
      await page.getByText('把不同地方的设备接进同一个网络').waitFor();
      await page.getByText('未检测到内核：点右侧到内核中心在线下载，或导入 easytier-core / easytier-cli').waitFor();
      assert.equal(await page.locator('.appnav-kernel').textContent(), '内核 未安装');
      await page.getByText('当前未提权：可以先用「仅中转」验证连通性，再以管理员身份重启创建虚拟网卡。').waitFor();
      assert.equal(await nav(page, '实例详情').isDisabled(), true);
      assert.equal(await nav(page, '实例详情').getAttribute('title'), '先选择一个实例');
      await page.getByRole('button', { name: '去导入' }).click();
      assert.equal(await title(page), '内核中心');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('asks for elevation before starting a TUN node, and restarts at once', async () => {
    const w = world({ restart_elevated: { ok: null } });
    w.answers.restart_instance = { ok: w.views[0] };
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      await page.locator('.icard', { hasText: 'beta' }).getByRole('button', { name: '启动' }).click();
      const prompt = page.getByRole('dialog', { name: '需要管理员权限' });
      await prompt.getByText('「beta」使用 TUN 虚拟网卡组网，需要管理员权限才能启动。 中继和代理实例不受影响。').waitFor();
      assert.equal((await callsOf(p, 'start_instance')).length, 0);
      await prompt.getByRole('button', { name: '以管理员重启' }).click();
      await page.getByText('正在请求管理员权限…').waitFor();
      assert.equal(await prompt.count(), 0);
      assert.equal((await callsOf(p, 'restart_elevated')).length, 1);
      // A relay needs no rights; a restart skips the gate.
      w.answers.start_instance = { ok: w.views[2] };
      await page.evaluate((a) => {
        window.__hostAnswers.start_instance = a;
      }, w.answers.start_instance);
      await page.locator('.icard', { hasText: 'relay-1' }).getByRole('button', { name: '启动' }).click();
      await page.locator('.icard', { hasText: 'alpha' }).getByRole('button', { name: '重启' }).click();
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.name === 'restart_instance'));
      assert.deepEqual((await callsOf(p, 'start_instance')).map((c) => c.args), [{ instanceId: 'relay-1' }]);
      assert.deepEqual((await callsOf(p, 'restart_instance')).map((c) => c.args), [{ instanceId: 'alpha' }]);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('asks before the window closes: Escape only closes, Enter hides, the quit button asks first', async () => {
    const p = await legacy({ host: world({ hide_main_window: { ok: null }, quit_app: { ok: null }, 'tray|get_by_id': { ok: 'main' } }).answers });
    const { page } = p;
    try {
      await page.waitForFunction(() => (window.__hostListeners['quorbel://close-ask'] ?? []).length === 1);
      await emit(page, 'quorbel://close-ask', null);
      const dialog = page.locator('.close-ask');
      await dialog.getByText('实例在窗口关闭后仍会在后台运行，托盘图标保持常驻。').waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await dialog.count(), 0);
      assert.equal((await callsOf(p, 'hide_main_window')).length, 0);
      // The page hook opens it too, once for both signals.
      await page.evaluate(() => {
        window.__quorbelOnCloseAsk();
      });
      await emit(page, 'quorbel://close-ask', null);
      await dialog.waitFor();
      assert.equal(await dialog.count(), 1);
      assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['取消', '退出并关闭所有实例', '最小化到托盘']);
      await dialog.getByRole('button', { name: '取消' }).focus();
      await page.keyboard.press('Enter');
      assert.equal(await dialog.count(), 0);
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.name === 'hide_main_window'));
      assert.equal((await callsOf(p, 'quit_and_stop_all')).length, 0);

      const quit = page.getByRole('button', { name: '退出 Quorbel' });
      await quit.click();
      assert.deepEqual(await answerConfirm(page, '取消'), ['退出 Quorbel？', '正在运行的实例会被逐一停止（内核正常收尾），然后退出程序。\n也可选择只最小化到托盘：点窗口右上角 X 即可。']);
      assert.equal((await callsOf(p, 'quit_app')).length, 0);
      await quit.click();
      await answerConfirm(page, '退出');
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.name === 'quit_app'));
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('the close question keeps 窗口 on one line at every width', async () => {
    for (const tray of [{ ok: 'main' }, { ok: null }]) {
      const p = await legacy({ host: world({ 'tray|get_by_id': tray }).answers });
      const { page } = p;
      try {
        await page.waitForFunction(() => (window.__hostListeners['quorbel://close-ask'] ?? []).length === 1);
        await emit(page, 'quorbel://close-ask', null);
        const dialog = page.locator('.close-ask');
        await dialog.waitFor();
        for (const [width, height] of [[1360, 880], [960, 620], [700, 620], [420, 620]]) {
          await page.setViewportSize({ width, height });
          assert.deepEqual(await wordSplits(dialog, '窗口'), [], `${width}px, tray ${tray.ok}`);
        }
      } finally {
        await p.close();
      }
    }
  });

  it('asks before deleting in its own dialog: the focus held on 取消, Escape and 取消 send nothing', async () => {
    const w = world({ remove_instance: { ok: null } });
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      await nav(page, '实例详情').click();
      const del = page.locator('.side-row', { hasText: 'beta' }).getByRole('button', { name: '删', exact: true });
      await del.click();
      await page.locator('.confirm-ask').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), '取消');
      for (let i = 0; i < 3; i += 1) await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest('.confirm-ask'))), true, 'the focus stays in the question');
      await page.keyboard.press('Escape');
      await page.locator('.confirm-ask').waitFor({ state: 'detached' });
      await del.click();
      assert.deepEqual(await answerConfirm(page, '取消'), ['删除实例「beta」？', '配置与日志会一并移除，运行中的内核会被停止。']);
      assert.equal((await callsOf(p, 'remove_instance')).length, 0);
      await del.click();
      await answerConfirm(page, '删除');
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.name === 'remove_instance'));
      assert.deepEqual((await callsOf(p, 'remove_instance')).map((c) => c.args), [{ instanceId: 'beta' }]);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  describe('the fault card of each refusal', () => {
    const cases = [
      ['E2002', { code: 'E2002', message: '监听端口被占用', hint: '换一个端口', detail: 'tcp 11010 in use' }, '端口被占用了', '在实例设置里把 TCP / UDP 监听端口改成其它值（例如 11011）。', null, ['监听端口被占用', '换一个端口', 'tcp 11010 in use']],
      ['E5001', { code: 'E5001', message: '需要管理员权限', hint: '以管理员身份重启' }, '需要管理员权限', '点下方按钮以管理员身份重新启动 Quorbel，再启动实例。', '以管理员重启', ['需要管理员权限', '以管理员身份重启']],
      ['B1006', { code: 'B1006', message: '未知命令 start_instance' }, '这个实例遇到了问题', '重试一次；仍不行就展开技术细节，把错误码和日志发给维护者。', null, ['未知命令 start_instance']],
      ['B1900', 'invalid args `instanceId`', '内部出了点问题', '重试一次；若持续出现，展开技术细节并导出日志。', null, ['invalid args `instanceId`', '重试一次；若持续出现请展开技术细节并导出日志']],
    ];
    for (const [code, refusal, heading, next, action, technical] of cases) {
      it(`${code} reads "${heading}"`, async () => {
        const p = await legacy({ host: world({ start_instance: { err: refusal }, restart_elevated: { ok: null } }).answers });
        const { page } = p;
        try {
          await page.locator('.icard', { hasText: 'relay-1' }).getByRole('button', { name: '启动' }).click();
          const card = page.locator('.banner-fault .fault-card.is-compact');
          await card.waitFor();
          assert.equal(await card.locator('.fault-title').textContent(), heading);
          assert.equal(await card.locator('.fault-code').textContent(), code);
          assert.equal(await card.locator('.fault-section').nth(1).textContent(), `你可以试试${next}`);
          assert.deepEqual(await card.locator('.fault-actions button').allTextContents(), action ? [action] : []);
          await card.locator('summary').click();
          assert.deepEqual(await card.locator('.fault-tech div').allTextContents(), technical);
          if (action) {
            await card.locator('.fault-actions button').click();
            await page.getByText('正在请求管理员权限…').waitFor();
          }
          assert.deepEqual(await p.violations(), []);
        } finally {
          await p.close();
        }
      });
    }

    it('a fault event of the selected instance replaces the notice; another instance changes nothing', async () => {
      const p = await legacy({ host: world().answers });
      const { page } = p;
      try {
        await page.waitForFunction(() => (window.__hostListeners['quorbel://event'] ?? []).length >= 1);
        await page.locator('.icard').first().waitFor();
        const fault = (id) => ({ kind: 'fault', id, error: { code: 'E2003', message: '内核反复崩溃', hint: '查看日志', detail: 'exit 1 ×5' } });
        await emit(page, 'quorbel://event', fault('beta'));
        await page.waitForTimeout(100);
        assert.equal(await page.locator('.banner').count(), 0);
        await emit(page, 'quorbel://event', fault('alpha'));
        const card = page.locator('.banner-fault .fault-card');
        assert.equal(await card.locator('.fault-title').textContent(), '内核反复崩溃，已停止重试');
        assert.equal(await card.locator('.fault-code').textContent(), 'E2003');
        // An instance event brings a new row into the list.
        await emit(page, 'quorbel://event', { kind: 'instance', view: instance('gamma', { kind: 'relay', state: 'stopped', status: { id: 'gamma', state: 'faulted', fault: 'crash_loop' } }) });
        await page.waitForFunction(() => document.querySelector('.health-lamp')?.textContent.includes('1/4 运行'));
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    });
  });

  it('shares without the secret until asked', async () => {
    const p = await legacy({ host: world().answers });
    const { page } = p;
    try {
      await page.locator('.icard', { hasText: 'alpha' }).getByRole('button', { name: '分享' }).click();
      const dialog = page.getByRole('dialog', { name: '分享「alpha」' });
      await dialog.locator('.link-field').waitFor();
      await page.waitForFunction(() => document.querySelector('.link-field')?.value.startsWith('qrb://'));
      assert.equal(await dialog.getByRole('checkbox').isChecked(), false);
      await dialog.getByText('链接不含密钥。对方导入后仍需你单独告知密钥，才能连上同一张网。').waitFor();
      await dialog.locator('canvas.share-qr').waitFor();
      await dialog.getByRole('checkbox').check();
      await dialog.getByText('链接里含有密钥，拿到的人都能加入这张网络。只发给信任的人，不要贴到公开群组。').waitFor();
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.name === 'share_instance').length === 2);
      assert.deepEqual((await callsOf(p, 'share_instance')).map((c) => c.args), [
        { instanceId: 'alpha', includeSecret: false },
        { instanceId: 'alpha', includeSecret: true },
      ]);
      await page.keyboard.press('Escape');
      assert.equal(await dialog.count(), 0);

      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('settings: saves only what changed, turns autostart back on B1007, checks for updates', async () => {
    const refusal = { code: 'B1007', message: '开机自启写入失败', hint: '检查权限' };
    const p = await legacy({
      host: world({
        update_settings: { err: refusal },
        updater_enabled: { ok: true },
        'updater|check': { ok: null },
      }).answers,
    });
    const { page } = p;
    try {
      await nav(page, '设置').click();
      const auto = page.getByRole('switch', { name: '开机时自动启动 Quorbel' });
      await auto.waitFor({ state: 'attached' });
      await auto.check({ force: true });
      const day = page.getByLabel('保留天数');
      await day.fill('30');
      await page.getByRole('button', { name: '保存设置' }).click();
      await page.getByText('B1007 开机自启写入失败 — 检查权限').waitFor();
      assert.equal(await auto.isChecked(), false);
      assert.equal(await day.inputValue(), '30');
      assert.deepEqual((await callsOf(p, 'update_settings')).map((c) => c.args), [{ input: { autoStart: true, logRetainDays: 30 } }]);
      await page.evaluate((s) => {
        window.__hostAnswers.update_settings = { ok: { ...s, log_retain_days: 30 } };
      }, (await import('./legacyFixtures.mjs')).SETTINGS);
      await page.getByRole('button', { name: '保存设置' }).click();
      await page.getByText('设置已保存').waitFor();
      assert.deepEqual((await callsOf(p, 'update_settings')).at(-1).args, { input: { logRetainDays: 30 } });
      // The environment facts name this system.
      assert.equal(await page.locator('.kv dt', { hasText: '密钥保护' }).locator('xpath=following-sibling::dd[1]').textContent(), '本机密钥文件加密（仅当前用户可读，弱于系统凭据）');
      assert.equal(await page.locator('.kv dt', { hasText: '系统版本' }).locator('xpath=following-sibling::dd[1]').textContent(), 'Linux x86_64');
      await page.getByRole('button', { name: '检查更新' }).click();
      await page.getByText('已是最新版本').waitFor();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});
