import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness } from './harness.mjs';

const h = useHarness();

// Opens the lab at a hash with a recording fake host, so any backend call would show.
async function lab(hash = '#/lab', opts = {}) {
  const p = await openPage(h, { host: {}, ...opts });
  await p.page.setViewportSize({ width: 1360, height: 880 });
  if (opts.clock) await p.page.clock.install();
  await p.page.goto(`${h.url}${hash}`);
  await p.page.waitForSelector('.ui-v2 .v2-shell');
  return p;
}

const title = (page) => page.locator('.v2-pagehead-title').textContent();
const rowNames = (page) => page.locator('.v2-table tbody tr[data-key]').evaluateAll((rows) => rows.map((r) => r.dataset.key));
const toastTitles = (page) => page.locator('.v2-toast .v2-toast-title').allTextContents();

async function finish(p) {
  try {
    assert.deepEqual(await p.hostCalls(), [], 'the lab sends no backend command');
    const storage = await p.page.evaluate(() => [localStorage.length, sessionStorage.length]);
    assert.deepEqual(storage, [0, 0], 'the lab stores nothing');
    assert.deepEqual(await p.violations(), []);
  } finally {
    await p.close();
  }
}

describe('lab locations', () => {
  for (const hash of ['#/lab', '#/lab/', '#/lab/unknown', '#/lab/settings?x=1']) {
    it(`${hash} shows the right page and keeps the hash`, async () => {
      const p = await lab(hash);
      try {
        const want = hash.includes('settings') ? '设置' : '总览';
        assert.equal(await title(p.page), want);
        assert.equal(await p.page.evaluate(() => window.location.hash), hash);
      } finally {
        await finish(p);
      }
    });
  }

  it('the rail sets the hash, marks the current page, follows outside changes and leaves for the old interface', async () => {
    const p = await lab();
    const { page } = p;
    try {
      const rail = page.locator('.v2-nav');
      const pages = [
        ['网络', 'networks', '工作台'],
        ['实例', 'instances', '工作台'],
        ['内核', 'kernels', '系统'],
        ['地址簿', 'servers', '系统'],
        ['设置', 'settings', '系统'],
        ['诊断', 'diagnostics', '系统'],
        ['组件库', 'components', '实验室'],
        ['总览', 'overview', '工作台'],
      ];
      for (const [label, id, group] of pages) {
        await rail.getByRole('link', { name: label }).click();
        assert.equal(await page.evaluate(() => window.location.hash), `#/lab/${id}`);
        assert.equal(await title(page), label);
        assert.deepEqual(await page.locator('.v2-crumbs span').allTextContents(), [group, `/ ${label}`]);
        assert.equal(await rail.locator('[aria-current="page"]').textContent(), label + (id === 'instances' ? '5' : ''));
      }
      assert.equal(await page.locator('.v2-pagehead-meta').textContent(), '3 张网络 · 5 个实例');
      await page.evaluate(() => (window.location.hash = '#/lab/diagnostics'));
      await page.getByText('诊断中心尚未迁移').waitFor();
      assert.equal(await page.locator('.v2-pagehead-meta').textContent(), 'Phase 0 · 基础层验证');
      // The overview's instance KPI and "查看全部" lead on.
      await rail.getByRole('link', { name: '总览' }).click();
      await page.locator('.v2-kpi', { hasText: '实例' }).click();
      assert.equal(await page.evaluate(() => window.location.hash), '#/lab/instances');
      await page.getByRole('button', { name: '返回旧界面' }).click();
      await page.waitForSelector('[data-route="legacy"]');
      assert.equal(await page.locator('.ui-v2').count(), 0);
    } finally {
      await p.close();
    }
  });

  it('folds the system group and the rail', async () => {
    const p = await lab();
    const { page } = p;
    try {
      await page.getByRole('button', { name: '系统', exact: true }).click();
      assert.equal(await page.locator('.v2-nav').getByRole('link', { name: '内核' }).count(), 0);
      await page.getByRole('button', { name: '系统', exact: true }).click();
      await page.getByRole('button', { name: '折叠导航' }).click();
      const railIs = (w) => page.waitForFunction((w) => document.querySelector('.v2-nav').getBoundingClientRect().width === w, w);
      await railIs(64);
      assert.equal(await page.locator('.v2-brand-text').isVisible(), false);
      await page.getByRole('button', { name: '展开导航' }).click();
      await railIs(224);
      await page.setViewportSize({ width: 1100, height: 800 });
      await railIs(64);
    } finally {
      await finish(p);
    }
  });
});

describe('instance table', () => {
  it('filters by status and search, and shows the empty state when nothing passes', async () => {
    const p = await lab('#/lab/instances');
    const { page } = p;
    try {
      assert.deepEqual(await rowNames(page), ['home-lan', 'game-relay', 'office-nas', 'lab-proxy', 'macbook']);
      await page.getByRole('button', { name: '需处理' }).click();
      assert.deepEqual(await rowNames(page), ['game-relay']);
      assert.equal(await page.getByRole('button', { name: '需处理' }).getAttribute('aria-pressed'), 'true');
      await page.getByRole('button', { name: '全部' }).click();
      await page.getByPlaceholder('搜索名称 / 网络 / IP').fill('10.126');
      assert.deepEqual(await rowNames(page), ['home-lan', 'macbook']);
      await page.getByRole('button', { name: '运行中', exact: true }).click();
      await page.getByPlaceholder('搜索名称 / 网络 / IP').fill('office');
      assert.deepEqual(await rowNames(page), ['office-nas']);
      await page.getByRole('button', { name: '需处理' }).click();
      assert.deepEqual(await rowNames(page), []);
      await page.getByText('没有匹配的实例').waitFor();
      await page.getByText('调整筛选或搜索词后再试。').waitFor();
      // The filter is shared with the overview's table.
      await page.locator('.v2-nav').getByRole('link', { name: '总览' }).click();
      assert.equal(await page.getByPlaceholder('搜索名称 / 网络 / IP').inputValue(), 'office');
    } finally {
      await finish(p);
    }
  });

  it('sorts by latency and name, with header arrows and sort states', async () => {
    const p = await lab('#/lab/instances');
    const { page } = p;
    try {
      const latency = page.locator('th', { hasText: '延迟' });
      const name = page.locator('th', { hasText: '实例' });
      assert.equal(await latency.getAttribute('aria-sort'), 'none');
      assert.equal(await page.locator('th', { hasText: '状态' }).getAttribute('aria-sort'), null);
      await latency.getByRole('button').click();
      assert.deepEqual(await rowNames(page), ['home-lan', 'macbook', 'office-nas', 'game-relay', 'lab-proxy']);
      assert.equal(await latency.getAttribute('aria-sort'), 'ascending');
      assert.match(await latency.textContent(), /↑/);
      await latency.getByRole('button').click();
      assert.deepEqual(await rowNames(page), ['game-relay', 'lab-proxy', 'office-nas', 'macbook', 'home-lan']);
      assert.equal(await latency.getAttribute('aria-sort'), 'descending');
      assert.match(await latency.textContent(), /↓/);
      await name.getByRole('button').click();
      assert.deepEqual(await rowNames(page), ['game-relay', 'home-lan', 'lab-proxy', 'macbook', 'office-nas']);
      assert.equal(await latency.getAttribute('aria-sort'), 'none');
      assert.match(await latency.textContent(), /↕/);
    } finally {
      await finish(p);
    }
  });

  it('opens the inspector by row click or keyboard, but not from the row buttons; deletion asks first', async () => {
    const p = await lab('#/lab/instances');
    const { page } = p;
    try {
      const inspector = page.locator('.v2-inspector');
      await page.locator('tr[data-key="office-nas"] td').first().click();
      assert.equal(await inspector.locator('h2').textContent(), 'office-nas');
      assert.match(await inspector.textContent(), /Office.*10\.20\.0\.4.*42 ms/);
      await inspector.getByRole('button', { name: '启动' }).click();
      assert.deepEqual(await toastTitles(page), ['已启动 office-nas（Demo）']);
      await page.getByRole('button', { name: '关闭详情' }).click();
      assert.equal(await inspector.count(), 0);
      await page.locator('tr[data-key="lab-proxy"]').focus();
      await page.keyboard.press('Enter');
      assert.equal(await inspector.locator('h2').textContent(), 'lab-proxy');
      assert.match(await inspector.textContent(), /延迟—/);
      await page.getByRole('button', { name: '关闭详情' }).click();

      await page.locator('tr[data-key="macbook"]').getByRole('button', { name: '删除' }).click();
      assert.equal(await inspector.count(), 0, 'a button click does not reach the row');
      const ask = page.getByRole('dialog', { name: '删除实例「macbook」？' });
      await ask.waitFor();
      await page.waitForFunction(() => document.activeElement?.textContent === '取消');
      await ask.getByRole('button', { name: '删除' }).click();
      assert.equal(await ask.count(), 0);
      await page.locator('.v2-toast', { hasText: '已删除（Demo）' }).getByText('「macbook」不会真的从仓库数据中移除。').waitFor();
      assert.equal(await page.locator('.ui-v2 .v2-toasts').count(), 1, 'toasts are drawn inside the lab root');
    } finally {
      await finish(p);
    }
  });

  it('stacks rows as label and value pairs in a narrow container', async () => {
    const p = await lab('#/lab/instances');
    const { page } = p;
    try {
      await page.setViewportSize({ width: 640, height: 800 });
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.v2-table thead')).display === 'none');
      const label = page.locator('tr[data-key="home-lan"] td').nth(2).locator('.v2-cell-label');
      assert.equal(await label.isVisible(), true);
      assert.equal(await label.textContent(), '虚拟 IP');
    } finally {
      await finish(p);
    }
  });
});

describe('palette and shortcuts', () => {
  it('mod+K opens the palette, it filters, moves with arrows and runs with Enter', async () => {
    const p = await lab();
    const { page } = p;
    try {
      await page.keyboard.press('Control+k');
      const pal = page.locator('.v2-palette');
      await pal.waitFor();
      const input = pal.getByPlaceholder('搜索网络、实例、服务或执行命令');
      await page.waitForFunction(() => document.activeElement?.classList.contains('v2-palette-input'));
      assert.deepEqual(await pal.locator('.v2-palette-group-name').allTextContents(), ['导航', '动作']);
      assert.deepEqual(await pal.locator('.v2-palette-label').allTextContents(), ['总览', '网络', '实例', '内核', '设置', '组件库', '新建实例', '切换主题', '打开活动中心', '返回旧界面']);
      const active = () => pal.locator('[aria-selected="true"] .v2-palette-label').textContent();
      assert.equal(await active(), '总览');
      await page.keyboard.press('ArrowUp');
      assert.equal(await active(), '返回旧界面');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      assert.equal(await active(), '网络');
      await input.fill('xyz');
      await pal.getByText('没有匹配的命令').waitFor();
      await page.keyboard.press('Enter');
      assert.equal(await pal.count(), 1, 'Enter with no match does nothing');
      await input.fill('create');
      assert.deepEqual(await pal.locator('.v2-palette-label').allTextContents(), ['新建实例']);
      assert.equal(await pal.locator('.v2-palette-hint').textContent(), 'Ctrl N');
      await input.fill('组件');
      await page.keyboard.press('Enter');
      assert.equal(await pal.count(), 0);
      assert.equal(await page.evaluate(() => window.location.hash), '#/lab/components');
      // Reopening starts with an empty query; a click runs an entry.
      await page.getByRole('button', { name: '命令面板' }).click();
      assert.equal(await input.inputValue(), '');
      await pal.getByText('打开活动中心').click();
      await page.getByRole('dialog', { name: '活动' }).waitFor();
    } finally {
      await finish(p);
    }
  });

  it('mod+N opens the new-instance dialog; shortcuts do nothing inside text fields', async () => {
    const p = await lab();
    const { page } = p;
    try {
      await page.getByPlaceholder('搜索名称 / 网络 / IP').focus();
      await page.keyboard.press('Control+k');
      await page.keyboard.press('Control+n');
      assert.equal(await page.locator('.v2-overlay').count(), 0);
      await page.locator('.v2-pagehead-title').click();
      await page.keyboard.press('Meta+n');
      await page.getByRole('dialog', { name: '新建实例' }).waitFor();
    } finally {
      await finish(p);
    }
  });
});

describe('new-instance dialog', () => {
  it('asks before discarding typed text, and closes at once when empty', async () => {
    const p = await lab();
    const { page } = p;
    try {
      const dialog = page.getByRole('dialog', { name: '新建实例' });
      const overflow = () => page.evaluate(() => document.body.style.overflow);
      const opener = page.getByRole('button', { name: '新建实例' });
      await opener.click();
      await page.waitForFunction(() => document.activeElement?.placeholder === 'home-lan');
      assert.equal(await overflow(), 'hidden');
      await page.keyboard.press('Escape');
      assert.equal(await dialog.count(), 0);
      assert.equal(await overflow(), '');
      assert.equal(await opener.evaluate((b) => b === document.activeElement), true, 'focus returns to the opener');

      await page.getByRole('button', { name: '新建实例' }).click();
      await dialog.getByLabel('网络密钥').fill('s3cret');
      await page.keyboard.press('Escape');
      const ask = page.getByRole('dialog', { name: '放弃未保存的修改？' });
      await ask.getByText('当前表单有未保存内容，关闭后会丢失。').waitFor();
      await ask.getByRole('button', { name: '取消' }).click();
      assert.equal(await dialog.getByLabel('网络密钥').inputValue(), 's3cret');
      await dialog.getByRole('button', { name: '取消' }).click();
      await ask.getByRole('button', { name: '放弃修改' }).click();
      assert.equal(await dialog.count(), 0);
      await page.getByRole('button', { name: '新建实例' }).click();
      assert.equal(await dialog.getByLabel('网络密钥').inputValue(), '', 'the form starts over');
    } finally {
      await finish(p);
    }
  });

  it('checks the name, is busy for a moment, then closes and reports', async () => {
    const p = await lab('#/lab', { clock: true });
    const { page } = p;
    try {
      const dialog = page.getByRole('dialog', { name: '新建实例' });
      await page.getByRole('button', { name: '新建实例' }).click();
      await dialog.getByRole('button', { name: '创建' }).click();
      assert.equal(await dialog.getByRole('alert').textContent(), '请填写实例名称');
      const name = dialog.getByLabel('实例名称');
      assert.equal(await name.getAttribute('aria-invalid'), 'true');
      assert.equal(await name.evaluate((n) => n === document.activeElement), true);
      await name.fill('n');
      assert.equal(await dialog.getByRole('alert').count(), 0);
      await name.fill('  nas-2 ');
      await dialog.getByRole('button', { name: '创建' }).click();
      assert.equal(await dialog.getByRole('button', { name: '创建' }).getAttribute('aria-busy'), 'true');
      await page.keyboard.press('Escape');
      assert.equal(await dialog.count(), 1, 'a busy dialog stays');
      await page.clock.runFor(700);
      await dialog.waitFor({ state: 'detached' });
      await page.locator('.v2-toast', { hasText: '已创建（Demo）' }).getByText('实例「nas-2」已写入演示数据。').waitFor();
    } finally {
      await finish(p);
    }
  });

  it('asks the browser to confirm leaving while the form holds text', async () => {
    const p = await lab();
    const { page } = p;
    try {
      const leaving = () =>
        page.evaluate(() => {
          const e = new Event('beforeunload', { cancelable: true });
          window.dispatchEvent(e);
          return e.defaultPrevented;
        });
      await page.keyboard.press('Control+n');
      assert.equal(await leaving(), false);
      await page.getByRole('dialog', { name: '新建实例' }).getByLabel('实例名称').fill('x');
      assert.equal(await leaving(), true);
    } finally {
      await finish(p);
    }
  });
});

describe('toasts', () => {
  it('an error toast stays until closed and its action retries; a success toast leaves after 4 s', async () => {
    const p = await lab('#/lab/components', { clock: true });
    const { page } = p;
    try {
      await page.getByRole('button', { name: '成功通知' }).click();
      await page.getByRole('button', { name: '错误通知' }).click();
      assert.deepEqual(await toastTitles(page), ['操作成功', '检查更新失败']);
      assert.equal(await page.locator('.v2-toast--error').getAttribute('role'), 'alert');
      assert.equal(await page.locator('.v2-toast--success').getAttribute('role'), 'status');
      await page.clock.runFor(4100);
      assert.deepEqual(await toastTitles(page), ['检查更新失败']);
      await page.clock.runFor(60000);
      assert.deepEqual(await toastTitles(page), ['检查更新失败']);
      await page.locator('.v2-toast--error').getByRole('button', { name: '重试' }).click();
      assert.deepEqual(await toastTitles(page), ['正在重试…']);
      await page.getByRole('button', { name: '关闭通知' }).click();
      assert.deepEqual(await toastTitles(page), []);
      // The health pill and a copy button report as well.
      await page.locator('.v2-health').click();
      await page.locator('.v2-toast--warning', { hasText: '1 个实例需处理' }).getByText('game-relay：端口 11010 被占用。').waitFor();
      await page.getByRole('button', { name: '10.126.126.10' }).click();
      await page.locator('.v2-toast', { hasText: /^(已复制地址10\.126\.126\.10|复制失败剪贴板权限可能被系统拒绝。)/ }).first().waitFor();
    } finally {
      await finish(p);
    }
  });

  it('the component confirmation, the servers form and the settings digits', async () => {
    const p = await lab('#/lab/components');
    const { page } = p;
    try {
      await page.getByRole('button', { name: '确认对话框' }).click();
      await page.getByRole('dialog', { name: '删除示例实例？' }).getByRole('button', { name: '删除' }).click();
      await page.locator('.v2-toast', { hasText: '已确认（Demo）' }).waitFor();
      await page.getByRole('button', { name: '提交' }).click();
      await page.locator('.v2-field-error', { hasText: '请填写实例名称' }).waitFor();

      await page.evaluate(() => (window.location.hash = '#/lab/servers'));
      await page.getByRole('button', { name: '添加服务器' }).click();
      await page.locator('.v2-toast--warning', { hasText: '请先填写名称' }).waitFor();
      await page.getByLabel('名称').fill('家里 NAS');
      await page.getByRole('button', { name: '添加服务器' }).click();
      await page.locator('.v2-toast--success').getByText('「家里 NAS」已加入演示地址簿。').waitFor();
      assert.equal(await page.getByLabel('名称').inputValue(), '');

      await page.evaluate(() => (window.location.hash = '#/lab/settings'));
      const days = page.getByLabel('日志保留天数');
      assert.equal(await days.inputValue(), '7');
      await days.pressSequentially('a3');
      assert.equal(await days.inputValue(), '73');
    } finally {
      await finish(p);
    }
  });
});

describe('workbench and narrow windows', () => {
  it('tabs move with the arrow keys, Home and End, and show their panels', async () => {
    const p = await lab('#/lab/networks');
    const { page } = p;
    try {
      const selected = () => page.locator('[role="tab"][aria-selected="true"]').getAttribute('id');
      const focused = () => page.evaluate(() => document.activeElement?.id);
      await page.getByRole('tab', { name: /概览/ }).focus();
      assert.equal(await page.getByRole('tabpanel').getByText('3/3 实例 · 9 在线节点').count(), 1);
      await page.keyboard.press('ArrowLeft');
      await page.waitForFunction(() => document.activeElement?.id === 'v2-wb-tab-settings');
      assert.equal(await selected(), 'v2-wb-tab-settings');
      await page.getByText('「设置」将在 Phase 2 迁入').waitFor();
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction(() => document.activeElement?.id === 'v2-wb-tab-instances');
      assert.deepEqual(await rowNames(page), ['home-lan', 'game-relay', 'office-nas', 'lab-proxy', 'macbook']);
      await page.keyboard.press('End');
      await page.waitForFunction(() => document.activeElement?.id === 'v2-wb-tab-settings');
      assert.equal(await focused(), 'v2-wb-tab-settings');
      assert.deepEqual(await page.locator('[role="tab"]').evaluateAll((ts) => ts.map((t) => t.tabIndex)), [-1, -1, -1, -1, -1, 0]);
      // A network card's "进入" brings the overview tab back.
      await page.locator('.v2-net-card', { hasText: 'Office' }).getByRole('button', { name: '进入' }).click();
      assert.equal(await selected(), 'v2-wb-tab-overview');
    } finally {
      await finish(p);
    }
  });

  it('below 1200 px the inspector lies over the page and its scrim closes it', async () => {
    const p = await lab('#/lab/instances');
    const { page } = p;
    try {
      await page.setViewportSize({ width: 1000, height: 800 });
      await page.locator('tr[data-key="home-lan"] td').first().click();
      await page.waitForFunction(() => document.querySelector('.v2-inspector').getAnimations().length === 0);
      const box = await page.locator('.v2-inspector').boundingBox();
      assert.deepEqual([box.x + box.width, box.width], [1000, 360]);
      await page.mouse.click(100, 400);
      assert.equal(await page.locator('.v2-inspector').count(), 0);
    } finally {
      await finish(p);
    }
  });
});

// WCAG contrast of an element's text against its own background, both solid.
function textContrast(e) {
  const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
  const lum = (c) => {
    const [r, g, b] = rgb(c).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const st = getComputedStyle(e);
  const [a, b] = [lum(st.color), lum(st.backgroundColor)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

describe('lab danger colours', () => {
  for (const [name, colorScheme, clicks] of [
    ['light', 'light', 0],
    ['dark by the system', 'dark', 0],
    ['dark chosen', 'light', 2],
  ]) {
    it(`keep their text readable: ${name}`, async () => {
      const p = await lab('#/lab/components', { colorScheme });
      const { page } = p;
      try {
        // Colours are read at rest, not halfway through a transition.
        await page.emulateMedia({ reducedMotion: 'reduce' });
        for (let i = 0; i < clicks; i++) await page.locator('.v2-topbar [aria-label^="外观："]').click();
        if (clicks) assert.equal(await page.locator('.ui-v2').getAttribute('data-v2-theme'), 'dark');
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        for (const selector of ['.v2-btn--danger', '.v2-bell-count']) {
          const ratio = await page.locator(selector).first().evaluate(textContrast);
          assert.ok(ratio >= 4.5, `${selector} text contrast ${ratio.toFixed(2)}`);
        }
      } finally {
        await finish(p);
      }
    });
  }
});

describe('lab theme', () => {
  it('cycles its own preference and leaves the interface theme alone', async () => {
    const p = await lab('#/lab/settings', { colorScheme: 'dark' });
    const { page } = p;
    try {
      const root = page.locator('.ui-v2');
      const bg = () => root.evaluate((r) => getComputedStyle(r).backgroundColor);
      assert.equal(await root.getAttribute('data-v2-theme'), null);
      assert.equal(await bg(), 'rgb(27, 27, 27)');
      const htmlTheme = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
      await page.getByRole('button', { name: '外观：跟随系统，点击切换' }).click();
      assert.equal(await root.getAttribute('data-v2-theme'), 'light');
      assert.equal(await bg(), 'rgb(243, 243, 243)');
      assert.equal(await page.getByRole('group', { name: '明暗主题' }).getByRole('button', { name: '浅色' }).getAttribute('aria-pressed'), 'true');
      await page.getByRole('button', { name: '外观：浅色，点击切换' }).click();
      assert.equal(await root.getAttribute('data-v2-theme'), 'dark');
      await page.getByRole('group', { name: '明暗主题' }).getByRole('button', { name: '跟随系统' }).click();
      assert.equal(await root.getAttribute('data-v2-theme'), null);
      await page.getByRole('button', { name: '外观：跟随系统，点击切换' }).waitFor();
      // Dialogs lie under the lab root and take its theme.
      await page.getByRole('button', { name: '外观：跟随系统，点击切换' }).click();
      await page.keyboard.press('Control+n');
      assert.equal(await page.locator('.ui-v2 .v2-dialog').evaluate((d) => getComputedStyle(d).backgroundColor), 'rgb(255, 255, 255)');
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), htmlTheme);
    } finally {
      await finish(p);
    }
  });
});
