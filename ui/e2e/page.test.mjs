import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assetName, openPage, useHarness } from './harness.mjs';

const h = useHarness();

const routeOf = (page) => page.locator('[data-route]').getAttribute('data-route');

describe('routing by hash', () => {
  const cases = [
    ['', 'field'],
    ['#/', 'field'],
    ['#/field', 'field'],
    ['#/LEGACY', 'field'],
    ['#/legacy', 'legacy'],
    ['#/legacy/detail', 'legacy'],
    ['#/legacyx', 'legacy'],
    ['#/lab', 'lab'],
    ['#/labs', 'lab'],
  ];
  for (const [hash, route] of cases) {
    it(`${hash || '(empty)'} shows ${route}`, async () => {
      const p = await openPage(h);
      try {
        await p.page.goto(`${h.url}${hash}`);
        await p.page.waitForSelector('[data-route]');
        assert.equal(await routeOf(p.page), route);
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    });
  }

  it('switches interfaces on hash changes without reloading, mounting one at a time', async () => {
    const p = await openPage(h);
    try {
      await p.page.goto(`${h.url}#/legacy`);
      await p.page.waitForSelector('[data-route="legacy"]');
      await p.page.evaluate(() => {
        window.__sameDocument = true;
      });
      await p.page.evaluate(() => {
        window.location.hash = '';
      });
      await p.page.waitForSelector('[data-route="field"]');
      assert.equal(await p.page.locator('[data-route]').count(), 1);
      await p.page.evaluate(() => {
        window.location.hash = '#/lab';
      });
      await p.page.waitForSelector('[data-route="lab"]');
      assert.equal(await p.page.locator('[data-route]').count(), 1);
      assert.equal(await p.page.evaluate(() => window.__sameDocument), true);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('theme on first paint', () => {
  const DARK_BG = 'rgb(16, 20, 27)';
  const LIGHT_BG = 'rgb(244, 246, 249)';
  const cases = [
    ['quorbel.theme dark', { 'quorbel.theme': 'dark' }, 'light', 'dark', DARK_BG, 'dark'],
    ['quorbel.theme light on a dark system', { 'quorbel.theme': 'light' }, 'dark', 'light', LIGHT_BG, 'light'],
    ['only the old key light', { 'quorbel-theme': 'light' }, 'dark', 'light', LIGHT_BG, 'light'],
    ['only the old key dark', { 'quorbel-theme': 'dark' }, 'light', 'dark', DARK_BG, 'dark'],
    ['wrong case Dark', { 'quorbel.theme': 'Dark' }, 'light', null, LIGHT_BG, null],
    ['system over an old dark', { 'quorbel.theme': 'system', 'quorbel-theme': 'dark' }, 'light', null, LIGHT_BG, null],
    ['nothing stored, dark system', {}, 'dark', null, DARK_BG, null],
  ];
  for (const [name, storage, colorScheme, attr, bg, windowTheme] of cases) {
    it(name, async () => {
      const p = await openPage(h, { host: {}, storage, colorScheme });
      let release;
      const held = new Promise((r) => {
        release = r;
      });
      // Hold the entry module so what we see is the theme script's work alone.
      await p.page.route(/\/assets\/index-[^/]+\.js$/, async (route) => {
        await held;
        await route.continue();
      });
      try {
        await p.page.goto(h.url, { waitUntil: 'commit' });
        await p.page.waitForFunction(() => document.body && getComputedStyle(document.body).backgroundColor !== 'rgba(0, 0, 0, 0)');
        const first = await p.page.evaluate(() => ({
          attr: document.documentElement.getAttribute('data-theme'),
          bg: getComputedStyle(document.body).backgroundColor,
          mounted: document.getElementById('root').childElementCount,
        }));
        assert.deepEqual(first, { attr, bg, mounted: 0 });
        release();
        await p.page.waitForSelector('[data-route="field"]');
        await p.page.waitForFunction(() => window.__hostCalls.some((c) => c.name === 'window|set_theme'));
        const themeCalls = (await p.hostCalls()).filter((c) => c.name === 'window|set_theme');
        assert.deepEqual(themeCalls[0], { kind: 'plugin', name: 'window|set_theme', keys: ['theme'], args: { theme: windowTheme } });
        assert.equal(await p.page.evaluate(() => document.documentElement.getAttribute('data-theme')), attr);
        assert.deepEqual(await p.violations(), []);
      } finally {
        release();
        await p.close();
      }
    });
  }
});

describe('command table through the fake host', () => {
  it('sends the exact argument objects, leaving the id key out for new records', async () => {
    const p = await openPage(h, { host: { get_instance: { err: { code: 'B1004', message: '找不到该实例', hint: '刷新列表后重试' } }, start_instance: { err: 'invalid args `instanceId`' } } });
    try {
      await p.page.goto(h.url);
      await p.page.waitForSelector('[data-route="field"]');
      const theme = `./assets/${assetName('theme')}`;
      const result = await p.page.evaluate(async (url) => {
        const m = await import(url);
        const before = window.__hostCalls.length;
        const rule = { name: 'NAS', action: 'allow', direction: 'in', protocol: 'tcp', localPort: null, remoteCidr: '10.0.0.0/24' };
        const member = { name: '小李', role: 'member', instanceId: null };
        await m.api.upsertMember(member);
        await m.api.upsertMember(member, 'mem-1');
        await m.api.upsertAclRule(rule);
        await m.api.upsertAclRule(rule, 'acl-1');
        await m.api.dashboard();
        await m.api.shareInstance('inst-1');
        await m.api.inviteMember('mem-1', 'inst-1');
        await m.api.log('inst-1');
        await m.api.update('inst-1', { ipv4: '', socks5Port: 0 });
        await m.api.systemInfo();
        await m.api.downloadKernel({ version: '2.7.1' });
        const refused = await m.api.getInstance('x').catch((e) => e);
        const shell = await m.api.start('x').catch((e) => e);
        return {
          calls: window.__hostCalls.slice(before),
          refused,
          refusedLine: m.formatError(refused),
          shellError: m.toApiError(shell),
          demo: (await m.getBackend()).demo,
        };
      }, theme);
      assert.deepEqual(
        result.calls.map((c) => [c.kind, c.name, c.keys, c.args]),
        [
          ['cmd', 'upsert_member', ['input'], { input: { name: '小李', role: 'member', instanceId: null } }],
          ['cmd', 'upsert_member', ['memberId', 'input'], { memberId: 'mem-1', input: { name: '小李', role: 'member', instanceId: null } }],
          ['cmd', 'upsert_acl_rule', ['input'], { input: { name: 'NAS', action: 'allow', direction: 'in', protocol: 'tcp', localPort: null, remoteCidr: '10.0.0.0/24' } }],
          ['cmd', 'upsert_acl_rule', ['ruleId', 'input'], { ruleId: 'acl-1', input: { name: 'NAS', action: 'allow', direction: 'in', protocol: 'tcp', localPort: null, remoteCidr: '10.0.0.0/24' } }],
          ['cmd', 'dashboard_summary', ['fast'], { fast: false }],
          ['cmd', 'share_instance', ['instanceId', 'includeSecret'], { instanceId: 'inst-1', includeSecret: false }],
          ['cmd', 'invite_member', ['memberId', 'instanceId', 'includeSecret'], { memberId: 'mem-1', instanceId: 'inst-1', includeSecret: false }],
          ['cmd', 'instance_log', ['instanceId', 'lines'], { instanceId: 'inst-1', lines: 200 }],
          ['cmd', 'update_instance', ['instanceId', 'patch'], { instanceId: 'inst-1', patch: { ipv4: '', socks5Port: 0 } }],
          ['cmd', 'system_info', [], {}],
          ['cmd', 'download_kernel', ['input'], { input: { version: '2.7.1' } }],
          ['cmd', 'get_instance', ['instanceId'], { instanceId: 'x' }],
          ['cmd', 'start_instance', ['instanceId'], { instanceId: 'x' }],
        ],
      );
      assert.deepEqual(result.refused, { code: 'B1004', message: '找不到该实例', hint: '刷新列表后重试' });
      assert.equal(result.refusedLine, 'B1004 找不到该实例 — 刷新列表后重试');
      assert.equal(result.shellError.code, 'B1900');
      assert.equal(result.shellError.message, 'invalid args `instanceId`');
      assert.equal(result.demo, false);

      // What the mounted interface itself sent: the fast first poll and one event subscription.
      const mountCalls = (await p.hostCalls()).map((c) => [c.name, c.args]);
      assert.deepEqual(mountCalls.find(([n]) => n === 'dashboard_summary'), ['dashboard_summary', { fast: true }]);
      assert.deepEqual(await p.page.evaluate(() => Object.keys(window.__hostListeners).sort()), ['quorbel://close-ask', 'quorbel://event']);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('shows names from outside as text, never as markup', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const summary = {
      generated_at_ms: 1,
      instances: [
        { id: 'i1', name: 'hub', state: 'running', state_label: '运行中', rate: { tx_bps: 2048, rx_bps: 0 } },
        { id: 'i2', name: hostile, state: 'stopped', state_label: '<b>已停止</b>', rate: { tx_bps: 0, rx_bps: 0 } },
      ],
      totals: { tx_bps: 2048, rx_bps: 0 },
      recent: [],
    };
    const networks = [{ key: hostile, name: hostile, instance_ids: ['i1', 'i2'], total: 2, running: 1, cidr: null }];
    const p = await openPage(h, { host: { dashboard_summary: { ok: summary }, list_networks: { ok: networks } } });
    try {
      await p.page.goto(h.url);
      await p.page.waitForSelector('.f3-device');
      assert.equal(await p.page.locator('.f3-hub-title').textContent(), hostile);
      assert.equal(await p.page.locator('.f3-device-title').textContent(), hostile);
      assert.equal(await p.page.locator('.f3-device').getAttribute('aria-label'), `${hostile}，<b>已停止</b>，本机`);
      assert.equal(await p.page.locator('.f3-hub-figures').textContent(), '0台设备在线0B/s 下行2.0kB/s 上行');
      assert.equal(await p.page.locator('#root img, #root b').count(), 0);
      assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('demo mode', () => {
  for (const [hash, route] of [
    ['', 'field'],
    ['#/legacy', 'legacy'],
    ['#/lab', 'lab'],
  ]) {
    it(`loads ${route} without a host and without any policy violation`, async () => {
      const p = await openPage(h);
      try {
        await p.page.goto(`${h.url}${hash}`);
        await p.page.waitForSelector(`[data-route="${route}"]`);
        if (route === 'field') await p.page.locator('.f3-engine-demo').getByText('DEMO').waitFor();
        if (route === 'legacy') await p.page.getByText('DEMO 数据').waitFor();
        if (route !== 'lab') {
          await p.page.getByText('home-lan', { exact: false }).first().waitFor();
        }
        if (route === 'field') {
          await p.page.evaluate(() => document.fonts.ready);
          assert.equal(await p.page.evaluate(() => document.fonts.check('16px "Manrope Variable"')), true);
        }
        // Let the demo ticker and a timed poll run under the policy as well.
        await p.page.waitForTimeout(2300);
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    });
  }
});
