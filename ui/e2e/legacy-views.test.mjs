import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answerConfirm, callsOf, openPage, useHarness } from './harness.mjs';
import { instance, nav, openLegacy, world } from './legacyFixtures.mjs';

const h = useHarness();

const legacy = (options) => openLegacy(h, options, 900);
const emit = (page, payload) => page.evaluate((pl) => (window.__hostListeners['quorbel://event'] ?? []).forEach((fn) => fn(pl)), payload);
const SERVERS = [
  { id: 'srv-1', name: '公共节点', addr: 'tcp://public.example:11010', note: '' },
  { id: 'srv-2', name: '家里', addr: 'tcp://home.example:11010', note: '' },
];

describe('create wizard', () => {
  const link = 'qrb://' + Buffer.from(JSON.stringify({ v: 1, name: 'friend', network_name: 'friends', kind: 'relay', dhcp: true, peers: ['tcp://friend.example:11010'], listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false }, proxy_networks: [] })).toString('base64url');
  const scenarios = [
    ['加入已有网络', async (d) => {
      await d.getByLabel('分享链接').fill(link);
      await d.getByRole('button', { name: '填入' }).click();
      await d.getByText('已填入').waitFor();
      await d.locator('input[type=password]').fill('s3cret');
    }, { name: 'friend', networkName: 'friends', secret: 's3cret', kind: 'tun', dhcp: true, socks5Port: 0, listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false }, peers: ['tcp://friend.example:11010'], proxyNetworks: [] }, 'elevate'],
    ['创建新网络', async (d) => {
      await d.getByPlaceholder('home-lan').fill('  first ');
      await d.locator('input[type=password]').fill('pw');
    }, { name: 'first', networkName: 'first', secret: 'pw', kind: 'tun', dhcp: true, socks5Port: 0, listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false }, peers: [], proxyNetworks: [] }, 'elevate'],
    ['连接服务器节点', async (d) => {
      await d.getByPlaceholder('home-lan').fill('via-server');
      await d.getByPlaceholder('默认与名称相同').fill('corp');
      await d.getByPlaceholder('home-lan').fill('via-server2');
      await d.locator('input[type=password]').fill('pw');
    }, { name: 'via-server2', networkName: 'corp', secret: 'pw', kind: 'tun', dhcp: true, socks5Port: 0, listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false }, peers: ['tcp://public.example:11010'], proxyNetworks: [] }, 'elevate'],
    ['仅开 SOCKS5 代理', async (d) => {
      await d.getByPlaceholder('home-lan').fill('socks');
      await d.locator('input[type=password]').fill('pw');
    }, { name: 'socks', networkName: 'socks', secret: 'pw', kind: 'proxy', dhcp: true, socks5Port: 1080, listeners: { tcp: 11010, udp: 11010, wg: 0, ws: false }, peers: ['tcp://public.example:11010'], proxyNetworks: [] }, 'start'],
  ];
  // The last scenario again, with a start that fails after the creation.
  scenarios.push([...scenarios[3].slice(0, 3), 'startFails']);
  for (const [title, fill, expected, after] of scenarios) {
    it(`${title} sends its create_instance input${after === 'startFails' ? ', and a failed start keeps the new row' : ''}`, async () => {
      const created = instance(expected.name, { kind: expected.kind, state: 'stopped' });
      const started = after === 'startFails' ? { err: { code: 'E2002', message: '监听端口被占用', hint: '换一个端口' } } : { ok: { ...created, status: { ...created.status, state: 'running' } } };
      const w = world({ list_servers: { ok: SERVERS }, list_kernels: { ok: [] }, create_instance: { ok: created }, start_instance: started });
      const p = await legacy({ host: w.answers });
      const { page } = p;
      try {
        await page.getByRole('button', { name: '新建实例' }).first().click();
        const d = page.getByRole('dialog', { name: '新建实例' });
        await d.getByText('先选场景').waitFor();
        const again = d.getByRole('button', { name: '重选场景' });
        assert.equal(await again.count(), 0, 'nothing to choose again before a choice');
        await d.locator('.scenario', { hasText: title }).click();
        await d.getByText(`${title} · 第 1 / 4 步`).waitFor();
        assert.equal(await again.count(), 1);
        const next = d.getByRole('button', { name: '下一步' });
        assert.equal(await next.isDisabled(), true);
        await fill(d);
        await next.click();
        await d.getByText(`${title} · 第 2 / 4 步`).waitFor();
        await next.click();
        await next.click();
        await d.getByText('已设置（不回显）').waitFor();
        await d.getByRole('button', { name: '创建并启动' }).click();
        await page.waitForFunction(() => !document.querySelector('.inst-dialog'));
        const [call] = await callsOf(p, 'create_instance');
        const { advanced, ...rest } = call.args.input;
        assert.deepEqual(rest, expected);
        assert.equal(advanced.private_mode, true);
        assert.equal(await page.locator('.topbar-title').textContent(), '实例详情');
        if (after === 'elevate') {
          await page.getByText(`已创建 ${expected.name}，启动前需要管理员权限`).waitFor();
          await page.getByRole('dialog', { name: '需要管理员权限' }).waitFor();
          assert.equal((await callsOf(p, 'start_instance')).length, 0);
        } else if (after === 'startFails') {
          await page.getByText(`${expected.name} 已创建，但启动失败：E2002 监听端口被占用 — 换一个端口`).waitFor();
          assert.equal(await page.locator('.side-row.is-on .side-name').textContent(), expected.name);
        } else {
          await page.getByText(`已创建并启动 ${expected.name}`).waitFor();
        }
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    });
  }
});

// Boxes of the elements a selector finds inside the open instance dialog.
const boxesIn = (page, selector) => page.locator('.inst-dialog').evaluate((d, s) => [...d.querySelectorAll(s)].map((e) => ({ text: e.textContent, ...e.getBoundingClientRect().toJSON() })), selector);

describe('wizard layout', () => {
  it('keeps each network-mode choice on one line beside a small radio, in the wizard and the edit dialog', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await page.getByRole('button', { name: '新建实例' }).first().click();
      const d = page.getByRole('dialog', { name: '新建实例' });
      await d.locator('.scenario', { hasText: '仅开 SOCKS5 代理' }).click();
      await d.getByPlaceholder('home-lan').fill('socks');
      await d.locator('input[type=password]').fill('pw');
      await d.getByRole('button', { name: '下一步' }).click();
      const oneLine = async () => {
        const labels = await boxesIn(page, '.radio-row .radio');
        assert.deepEqual(labels.map((l) => l.text), ['TUN 组网', '无 TUN 代理', '仅中转']);
        for (const l of labels) assert.ok(l.height < 26, `"${l.text}" stays on one line (${l.height} px high)`);
        for (const r of await boxesIn(page, '.radio-row input')) assert.ok(r.width < 24, `a radio is ${r.width} px wide`);
      };
      await oneLine();
      // The narrower edit dialog, where the choices share half its width.
      await d.getByRole('button', { name: '取消' }).click();
      await nav(page, '实例详情').click();
      await page.locator('.side-row', { hasText: 'game-relay' }).getByRole('button', { name: '编辑' }).click();
      await page.getByRole('dialog', { name: '编辑 game-relay' }).waitFor();
      await oneLine();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('lays the advanced flags out in two columns, each label above its box or beside its check', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await page.getByRole('button', { name: '新建实例' }).first().click();
      const d = page.getByRole('dialog', { name: '新建实例' });
      await d.locator('.scenario', { hasText: '创建新网络' }).click();
      await d.getByPlaceholder('home-lan').fill('first');
      await d.locator('input[type=password]').fill('pw');
      await d.getByRole('button', { name: '下一步' }).click();
      await d.getByRole('button', { name: '下一步' }).click();
      await d.getByRole('button', { name: '更多高级设置 ↓' }).click();
      const groups = await page.locator('.inst-dialog .adv-group-body').evaluateAll((bodies) =>
        bodies.map((b) => [...b.children].map((c) => ({ text: c.textContent, ...c.getBoundingClientRect().toJSON() }))),
      );
      assert.equal(groups.length, 5);
      for (const items of groups) {
        const columns = new Set(items.map((i) => Math.round(i.left)));
        assert.ok(columns.size <= 2, `${items.map((i) => i.text).join(' | ')} sit in ${columns.size} columns`);
      }
      for (const s of await boxesIn(page, '.adv-switch')) assert.ok(s.height < 26, `"${s.text}" stays on one line (${s.height} px high)`);
      const fields = await page.locator('.inst-dialog .adv-field:not(.adv-secret), .inst-dialog .adv-secret label').evaluateAll((all) =>
        all.map((f) => ({ text: f.firstElementChild.textContent, label: f.firstElementChild.getBoundingClientRect().bottom, control: f.lastElementChild.getBoundingClientRect().top })),
      );
      assert.ok(fields.length >= 5);
      for (const f of fields) assert.ok(f.label <= f.control, `"${f.text}" stands above its box`);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('instance editor', () => {
  const KERNELS = [
    { version: '2.7.1', channel: 'prerelease', is_stable: false },
    { version: '2.6.4', channel: 'stable', is_stable: true },
  ];
  // [case, the instance's version, the choice shown, all choices, the version saved unchanged]
  const cases = [
    ['no version', undefined, '默认（随全局）', ['默认（随全局）', '2.7.1（prerelease）', '2.6.4（stable）'], undefined],
    ['a version not installed', '2.5.0', '2.5.0', ['2.5.0', '2.7.1（prerelease）', '2.6.4（stable）'], '2.5.0'],
    ['an installed version', '2.6.4', '2.6.4（stable）', ['2.7.1（prerelease）', '2.6.4（stable）'], '2.6.4'],
  ];
  for (const [name, version, shown, choices, sent] of cases) {
    it(`shows the kernel it saves for ${name}`, async () => {
      const beta = instance('beta', { state: 'stopped', kernel_version: version });
      const w = world({ list_kernels: { ok: KERNELS }, list_servers: { ok: [] }, update_instance: { ok: beta } });
      w.answers.list_instances.ok[1] = beta;
      const p = await legacy({ host: w.answers });
      const { page } = p;
      try {
        await nav(page, '实例详情').click();
        await page.locator('.side-row', { hasText: 'beta' }).getByRole('button', { name: '编辑' }).click();
        const d = page.getByRole('dialog', { name: '编辑 beta' });
        const select = d.getByLabel('内核版本');
        await select.locator('option').nth(choices.length - 1).waitFor({ state: 'attached' });
        assert.deepEqual(await select.locator('option').allTextContents(), choices);
        assert.equal(await select.evaluate((s) => s.selectedOptions[0].textContent), shown);
        await d.getByRole('button', { name: '保存修改' }).click();
        await page.waitForFunction(() => !document.querySelector('.inst-dialog'));
        const [call] = await callsOf(p, 'update_instance');
        assert.equal(call.args.patch.kernelVersion, sent);
        assert.equal('kernelVersion' in call.args.patch, sent !== undefined);
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    });
  }
});

describe('instance detail', () => {
  it('follows metrics and topology events of the selected instance', async () => {
    const samples = [
      { at_ms: Date.now() - 3000, tx_bytes: 1000, rx_bytes: 2000 },
      { at_ms: Date.now() - 2000, tx_bytes: 3000, rx_bytes: 6000 },
    ];
    const peer = { key: 'id:1', hostname: 'nas', ipv4: '10.1.0.5', cost: 'p2p', latency_ms: 4.2, tunnel_proto: 'udp', role: 'user' };
    const w = world({
      instance_detail: { ok: { metrics: { id: 'alpha', capacity: 300, samples, rate: { tx_bps: 2000, rx_bps: 4000 }, traffic_source: 'stats' }, topology: { id: 'alpha', diff: { upserts: [], removed: [], online: 1, p2p: 1, relay: 0, unknown: 0 }, peers: [peer] }, node: { hostname: 'alpha-node', ipv4: '10.1.0.2', ipv4_cidr: '10.1.0.2/24', peer_id: '42', version: '2.6.4-x', nat_type: 'symmetric', public_ip: '203.0.113.9', listeners: ['tcp://0.0.0.0:11010'], proxy_cidrs: [] } } },
      instance_routes: { ok: [{ ipv4: '10.1.0.5/24', hostname: 'nas', next_hop_hostname: 'DIRECT', cost: 'p2p', path_len: 1, path_latency_ms: 4 }] },
      instance_log: { ok: { path: '/x/core.log', lines: ['line one', '<b>two</b>'], truncated: true } },
    });
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      await nav(page, '实例详情').click();
      await page.getByText('2/300 点').waitFor();
      await page.waitForSelector('.uplot canvas');
      await page.waitForSelector('.react-flow__node');
      assert.equal(await page.locator('.react-flow__node').count(), 2);
      await page.getByText('打洞成功率低，预期走中转').waitFor();
      await page.getByText('仅显示末尾 2 行').waitFor();
      await page.getByText('<b>two</b>').waitFor();
      // Hold the poll so only events change the picture.
      await page.evaluate(() => {
        window.__hostAnswers.instance_detail = { err: { code: 'E4001', message: 'x', hint: '' } };
      });
      await emit(page, { kind: 'metrics', sample: { id: 'alpha', tick: { at_ms: Date.now(), tx_bytes: 9000, rx_bytes: 9000 }, rate: { tx_bps: 6144, rx_bps: 3072 }, avg_latency_ms: 9, traffic_source: 'stats' } });
      await emit(page, { kind: 'metrics', sample: { id: 'beta', tick: { at_ms: Date.now(), tx_bytes: 1, rx_bytes: 1 }, rate: { tx_bps: 1, rx_bps: 1 }, traffic_source: 'stats' } });
      await page.getByText('3/300 点').waitFor();
      await page.getByText('↑ 6.0 kB/s').waitFor();
      await emit(page, { kind: 'topology', id: 'alpha', diff: { upserts: [{ key: 'id:2', hostname: 'edge', ipv4: '', cost: 'relay', latency_ms: 70, tunnel_proto: 'tcp' }], removed: [], online: 2, p2p: 1, relay: 1, unknown: 0 } });
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 3);
      await page.locator('.peer-section', { hasText: '服务器' }).getByText('edge').waitFor();
      await page.getByText('1 中转').waitFor();
      await emit(page, { kind: 'topology', id: 'alpha', diff: { upserts: [], removed: ['id:1'], online: 1, p2p: 0, relay: 1, unknown: 0 } });
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 2);
      // A stop empties the live picture.
      await emit(page, { kind: 'instance', view: instance('alpha', { state: 'stopped' }) });
      await page.locator('.topo-empty-title').getByText('实例未运行', { exact: true }).waitFor();
      await page.getByText('0/300 点').waitFor();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('fits the topology with room to spare: no node at the edge or under the zoom buttons', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await nav(page, '实例详情').click();
      await page.locator('.react-flow__node').nth(3).waitFor();
      await page.waitForTimeout(300);
      const { canvas, controls, nodes } = await page.evaluate(() => {
        const box = (e) => e.getBoundingClientRect().toJSON();
        return {
          canvas: box(document.querySelector('.topo-canvas .react-flow')),
          controls: box(document.querySelector('.topo-canvas .react-flow__controls')),
          nodes: [...document.querySelectorAll('.topo-canvas .react-flow__node')].map(box),
        };
      });
      const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      for (const n of nodes) {
        assert.ok(n.left - canvas.left >= 16 && canvas.right - n.right >= 16, `node ${JSON.stringify(n)} keeps clear of the sides of ${JSON.stringify(canvas)}`);
        assert.ok(n.top - canvas.top >= 16 && canvas.bottom - n.bottom >= 16, `node ${JSON.stringify(n)} keeps clear of the top and bottom of ${JSON.stringify(canvas)}`);
        assert.equal(overlaps(n, controls), false, 'no node lies under the zoom buttons');
      }
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('sizes the topology to its canvas at 1360x880: every text of 11 px or more and uncut, every node inside, the own node centred', async () => {
    const names = ['office-nas', 'macbook', 'aws-relay', 'living-room-tv', 'pi', 'build-server-02', 'laptop', 'hk-edge', 'phone', 'printer', 'desk', 'cam-garage'];
    const costs = ['p2p', 'p2p', 'relay', { unknown: 'x' }];
    const peerOf = (i) => ({ key: `id:${i + 1}`, hostname: names[i], ipv4: i === 2 ? '' : `10.126.126.${i + 2}`, cost: costs[i % 4], latency_ms: 3.4 + i * 9.7, tunnel_proto: i % 3 ? 'udp' : 'tcp', ...(i === 2 ? { role: 'server' } : {}) });
    for (const n of [3, 12]) {
      const peers = Array.from({ length: n }, (_, i) => peerOf(i));
      const w = world({
        instance_detail: { ok: { metrics: { id: 'alpha', capacity: 300, samples: [], rate: { tx_bps: 0, rx_bps: 0 }, traffic_source: 'stats' }, topology: { id: 'alpha', diff: { upserts: [], removed: [], online: n, p2p: 0, relay: 0, unknown: 0 }, peers }, node: { hostname: 'quorbel-home', ipv4: '10.126.126.10', ipv4_cidr: '10.126.126.10/24', peer_id: '42', version: '2.6.4', listeners: [], proxy_cidrs: [] } } },
        instance_routes: { ok: [] },
        instance_log: { ok: { path: '/x/core.log', lines: [], truncated: false } },
      });
      const p = await openLegacy(h, { host: w.answers }, 880);
      const { page } = p;
      try {
        await page.setViewportSize({ width: 1360, height: 880 });
        await nav(page, '实例详情').click();
        await page.waitForFunction((count) => document.querySelectorAll('.topo-canvas .react-flow__node').length === count + 1, n);
        await page.locator('.topo-panel').scrollIntoViewIfNeeded();
        await page.waitForTimeout(300);
        const seen = await page.evaluate(() => {
          const box = (e) => e.getBoundingClientRect().toJSON();
          return {
            canvas: box(document.querySelector('.topo-canvas .react-flow')),
            controls: box(document.querySelector('.topo-canvas .react-flow__controls')),
            nodes: [...document.querySelectorAll('.topo-canvas .react-flow__node')].map((e) => ({ id: e.dataset.id, ...box(e) })),
            // Every text the graph shows, at the size it is drawn: its font size times the zoom
            // of the viewport it lies in; and whether its box cuts it.
            texts: (() => {
              const root = document.querySelector('.topo-canvas .react-flow');
              const out = [];
              const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
              for (let t = walk.nextNode(); t; t = walk.nextNode()) {
                const el = t.parentElement;
                if (!t.textContent.trim() || !el.checkVisibility()) continue;
                const viewport = el.closest('.react-flow__viewport');
                const zoom = viewport ? new DOMMatrix(getComputedStyle(viewport).transform).a : 1;
                const cut = el instanceof HTMLElement && el.scrollWidth > el.clientWidth;
                out.push({ text: t.textContent, px: parseFloat(getComputedStyle(el).fontSize) * zoom, cut, tip: el.closest('[title]')?.title ?? '' });
              }
              return out;
            })(),
            titles: document.querySelectorAll('.topo-canvas .topo-title').length,
            edgeLabels: [...document.querySelectorAll('.topo-canvas .react-flow__edge-textwrapper')].map((e) => ({ text: e.textContent, ...box(e) })),
          };
        });
        const { canvas, controls } = seen;
        const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        assert.equal(seen.titles, n + 1);
        // Labels are drawn whole or not at all: none lies on a node or on another label.
        if (n === 3) assert.equal(seen.edgeLabels.length, n, 'three links have room for their labels');
        for (const [i, l] of seen.edgeLabels.entries()) {
          for (const b of seen.nodes) assert.equal(overlaps(l, b), false, `${n} peers: label ${l.text} is clear of node ${b.id}`);
          for (const m of seen.edgeLabels.slice(i + 1)) assert.equal(overlaps(l, m), false, `${n} peers: labels ${l.text} and ${m.text} do not overlap`);
        }
        for (const t of seen.texts) {
          assert.ok(t.px >= 11, `${n} peers: "${t.text}" is drawn at ${t.px.toFixed(2)} px`);
          assert.equal(t.cut, false, `${n} peers: "${t.text}" is cut by its box`);
        }
        // What the nodes leave out is in their tooltips (the role and link) and in the peer list (the latency).
        assert.equal(seen.texts.find((t) => t.text === 'office-nas').tip, 'office-nas\n10.126.126.2\n其他用户 · P2P tcp');
        assert.equal(seen.texts.find((t) => t.text === 'aws-relay').tip, 'aws-relay\n无虚拟地址\n服务器 · 中转 udp');
        await page.locator('.peer-row', { hasText: 'office-nas' }).getByText('3.4 ms').waitFor();
        for (const b of seen.nodes) {
          assert.ok(b.left >= canvas.left && b.right <= canvas.right && b.top >= canvas.top && b.bottom <= canvas.bottom, `${n} peers: node ${b.id} ${JSON.stringify(b)} lies inside ${JSON.stringify(canvas)}`);
          assert.equal(overlaps(b, controls), false, `${n} peers: node ${b.id} is clear of the zoom buttons`);
        }
        for (const [i, a] of seen.nodes.entries()) {
          for (const b of seen.nodes.slice(i + 1)) assert.equal(overlaps(a, b), false, `${n} peers: ${a.id} and ${b.id} do not overlap`);
        }
        const self = seen.nodes.find((b) => b.id === '__self__');
        assert.ok(Math.abs((self.left + self.right) / 2 - (canvas.left + canvas.right) / 2) < 2, `${n} peers: own node centred across`);
        assert.ok(Math.abs((self.top + self.bottom) / 2 - (canvas.top + canvas.bottom) / 2) < 2, `${n} peers: own node centred down`);
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    }
  });

  it('renders nothing for a poll whose answer is unchanged, and holds the graph still when only latencies move', async () => {
    const peers = (latency) => [
      { key: 'id:1', hostname: 'nas', ipv4: '10.1.0.5', cost: 'p2p', latency_ms: latency, tunnel_proto: 'udp', role: 'user' },
      { key: 'id:2', hostname: 'edge', ipv4: '', cost: 'relay', latency_ms: latency + 30, tunnel_proto: 'tcp' },
    ];
    const samples = [
      { at_ms: Date.now() - 4000, tx_bytes: 1000, rx_bytes: 2000 },
      { at_ms: Date.now() - 2000, tx_bytes: 3000, rx_bytes: 6000 },
    ];
    const answer = (latency) => ({ ok: { metrics: { id: 'alpha', capacity: 300, samples, rate: { tx_bps: 1000, rx_bps: 2000 }, avg_latency_ms: 5, traffic_source: 'stats' }, topology: { id: 'alpha', diff: { upserts: [], removed: [], online: 2, p2p: 1, relay: 1, unknown: 0 }, peers: peers(latency) }, node: { hostname: 'alpha-node', ipv4: '10.1.0.2', ipv4_cidr: '10.1.0.2/24', peer_id: '42', version: '2.6.4', listeners: [], proxy_cidrs: [] } } });
    const w = world({ instance_detail: answer(4.2), instance_routes: { ok: [] }, instance_log: { ok: { path: '/x/core.log', lines: ['one'], truncated: false } } });
    const p = await openPage(h, { host: w.answers });
    const { page } = p;
    try {
      // React reports each commit to the devtools hook it finds at start.
      await page.addInitScript(() => {
        window.__commits = 0;
        window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = { supportsFiber: true, renderers: new Map(), inject: () => 1, onCommitFiberRoot: () => (window.__commits += 1), onCommitFiberUnmount() {}, onPostCommitFiberRoot() {}, checkDCE() {} };
      });
      await page.clock.install();
      await page.setViewportSize({ width: 1360, height: 880 });
      await page.goto(`${h.url}#/legacy`);
      await page.waitForSelector('.legacy-app');
      await nav(page, '实例详情').click();
      await page.waitForFunction(() => document.querySelectorAll('.topo-canvas .react-flow__node').length === 3);
      // Past the first polls and the decorations' settle.
      await page.clock.fastForward(8000);
      await page.waitForTimeout(300);
      const count = () =>
        page.evaluate(() => {
          window.__commits = 0;
          window.__changed = { graph: 0, page: 0 };
          window.__watch?.disconnect();
          window.__watch = new MutationObserver((list) => {
            for (const m of list) window.__changed[m.target.parentElement?.closest('.topo-canvas') || m.target.closest?.('.topo-canvas') ? 'graph' : 'page'] += 1;
          });
          window.__watch.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        });
      const counted = () => page.evaluate(() => ({ commits: window.__commits, ...window.__changed }));
      await count();
      const polls = (await callsOf(p, 'instance_detail')).length;
      // One poll at a time, as the timer runs them.
      for (let i = 0; i < 6; i++) {
        await page.clock.runFor(1500);
        await page.waitForTimeout(50);
      }
      assert.ok((await callsOf(p, 'instance_detail')).length >= polls + 5, 'the poll goes on');
      assert.deepEqual(await counted(), { commits: 0, graph: 0, page: 0 }, 'six unchanged answers render nothing');

      // New latencies change the peer list, not the graph.
      await count();
      await page.evaluate((a) => (window.__hostAnswers.instance_detail = a), answer(9.5));
      await page.clock.runFor(1500);
      await page.waitForTimeout(50);
      await page.clock.runFor(1500);
      await page.locator('.peer-row', { hasText: 'nas' }).getByText('9.5 ms').waitFor();
      const moved = await counted();
      assert.ok(moved.commits >= 1 && moved.page >= 1, JSON.stringify(moved));
      assert.equal(moved.graph, 0, 'the graph stays as it is');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it("speaks the interface's language to screen readers and never deletes a node from the keyboard", async () => {
    const peers = [{ key: 'id:1', hostname: 'nas', ipv4: '10.1.0.5', cost: 'p2p', latency_ms: 4.2, tunnel_proto: 'udp', role: 'user' }];
    const w = world({
      instance_detail: { ok: { metrics: { id: 'alpha', capacity: 300, samples: [], rate: { tx_bps: 0, rx_bps: 0 }, traffic_source: 'stats' }, topology: { id: 'alpha', diff: { upserts: [], removed: [], online: 1, p2p: 1, relay: 0, unknown: 0 }, peers }, node: { hostname: 'alpha-node', ipv4: '10.1.0.2', ipv4_cidr: '10.1.0.2/24', peer_id: '42', version: '2.6.4', listeners: [], proxy_cidrs: [] } } },
    });
    const p = await legacy({ host: w.answers });
    const { page } = p;
    try {
      await nav(page, '实例详情').click();
      await page.waitForFunction(() => document.querySelectorAll('.topo-canvas .react-flow__node').length === 2);
      const spoken = await page.evaluate(() => {
        const flow = document.querySelector('.topo-canvas .react-flow');
        const described = [...flow.querySelectorAll('[aria-describedby]')].flatMap((e) => e.getAttribute('aria-describedby').split(' ')).map((id) => document.getElementById(id)?.textContent ?? '');
        const labels = [...flow.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label'));
        return [...new Set([...described, ...labels])];
      });
      assert.ok(spoken.length >= 4, JSON.stringify(spoken));
      for (const text of spoken) {
        assert.match(text, /[\u4e00-\u9fff]/, `"${text}" is Chinese`);
        // Only names, addresses and protocols stay Latin.
        assert.doesNotMatch(text.replace(/\b(Esc|P2P|udp|tcp|ms|alpha-node|nas|x|y)\b/g, ''), /[A-Za-z]{2,}/, `"${text}" has no English words`);
      }
      await page.locator('.react-flow__node[data-id="id:1"]').focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('Delete');
      await page.keyboard.press('Backspace');
      assert.equal(await page.locator('.topo-canvas .react-flow__node').count(), 2, 'the node stays');
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('keeps the time labels of the throughput chart apart and inside it at both window widths', async () => {
    // Ten minutes of samples two seconds apart, as the collector keeps them.
    const end = Date.now();
    const samples = Array.from({ length: 300 }, (_, i) => ({ at_ms: end - (299 - i) * 2000, tx_bytes: i * 4000, rx_bytes: i * 9000 }));
    const w = world({
      instance_detail: { ok: { metrics: { id: 'alpha', capacity: 300, samples, rate: { tx_bps: 2000, rx_bps: 4500 }, traffic_source: 'stats' }, topology: { id: 'alpha', diff: { upserts: [], removed: [], online: 0, p2p: 0, relay: 0, unknown: 0 }, peers: [] }, node: null } },
    });
    for (const [width, height] of [
      [1360, 880],
      [1920, 1080],
    ]) {
      const p = await openPage(h, { host: w.answers });
      const { page } = p;
      try {
        // Every text the chart's canvases draw, with its box in canvas pixels; a full clear
        // starts a new drawing.
        await page.addInitScript(() => {
          window.__drawn = new Map();
          const proto = CanvasRenderingContext2D.prototype;
          const fill = proto.fillText;
          const clear = proto.clearRect;
          proto.clearRect = function (x, y, w, hh) {
            if (x === 0 && y === 0 && w >= this.canvas.width && hh >= this.canvas.height) window.__drawn.set(this.canvas, []);
            return clear.call(this, x, y, w, hh);
          };
          proto.fillText = function (text, x, y, ...rest) {
            const m = this.getTransform();
            const at = m.a * x + m.e;
            const wd = this.measureText(text).width * m.a;
            const left = this.textAlign === 'center' ? at - wd / 2 : this.textAlign === 'right' || this.textAlign === 'end' ? at - wd : at;
            if (!window.__drawn.has(this.canvas)) window.__drawn.set(this.canvas, []);
            window.__drawn.get(this.canvas).push({ text: String(text), left, right: left + wd, canvas: this.canvas.width });
            return fill.call(this, text, x, y, ...rest);
          };
        });
        await page.setViewportSize({ width, height });
        await page.goto(`${h.url}#/legacy`);
        await page.waitForSelector('.legacy-app');
        await nav(page, '实例详情').click();
        await page.getByText('300/300 点').waitFor();
        // A loaded machine may draw the axes a frame or two late: wait for a drawing that has them.
        const drawnLabels = () =>
          page.evaluate(() => {
            const canvas = document.querySelector('.chart-box canvas');
            return (window.__drawn.get(canvas) ?? []).filter((l) => /^\d\d:\d\d:\d\d$/.test(l.text)).sort((a, b) => a.left - b.left);
          });
        await page.waitForTimeout(300);
        let labels = await drawnLabels();
        for (let waited = 0; labels.length < 2 && waited < 5000; waited += 100) {
          await page.waitForTimeout(100);
          labels = await drawnLabels();
        }
        assert.ok(labels.length >= 2, `${width} px: ${labels.length} time labels`);
        for (const l of labels) assert.ok(l.left >= 0 && l.right <= l.canvas, `${width} px: ${l.text} [${l.left.toFixed(1)}, ${l.right.toFixed(1)}] lies inside 0..${l.canvas}`);
        for (let i = 1; i < labels.length; i++) {
          const [a, b] = [labels[i - 1], labels[i]];
          assert.ok(b.left - a.right >= 8, `${width} px: ${a.text} and ${b.text} keep apart (${(b.left - a.right).toFixed(1)} px)`);
        }
        assert.deepEqual(await p.violations(), []);
      } finally {
        await p.close();
      }
    }
  });

  it('a never-run instance has no log yet: an empty state, no error banner', async () => {
    const p = await legacy({ host: world({ instance_log: { err: { code: 'B1005', message: '暂无日志', hint: '启动实例后会自动生成日志' } } }).answers });
    const { page } = p;
    try {
      await nav(page, '实例详情').click();
      await page.locator('.side-row', { hasText: 'beta' }).click();
      const panel = page.locator('.panel', { has: page.locator('h3', { hasText: '日志' }) });
      await panel.getByRole('button', { name: '刷新' }).click();
      await panel.getByText('还没有日志：实例启动后会自动生成。').waitFor();
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.name === 'instance_log'));
      assert.equal(await page.locator('.banner').count(), 0);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('removes a stopped instance after asking and leaves nothing selected', async () => {
    const p = await legacy({ host: world({ remove_instance: { ok: null } }).answers });
    const { page } = p;
    try {
      await nav(page, '实例详情').click();
      await page.locator('.side-row', { hasText: 'beta' }).click();
      await page.locator('.side-row', { hasText: 'beta' }).getByRole('button', { name: '删' }).click();
      assert.deepEqual(await answerConfirm(page, '删除'), ['删除实例「beta」？', '配置与日志会一并移除，运行中的内核会被停止。']);
      await page.getByText('已删除 beta').waitFor();
      assert.equal(await nav(page, '实例详情').getAttribute('title'), '先选择一个实例');
      await page.getByText('左侧选择一个实例').waitFor();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('kernel center offline', () => {
  it('imports while the list loads; the list failure is one sentence and is kept when the page opens again', async () => {
    const failed = { code: 'E1010', message: '发布列表获取失败', hint: '检查网络后点「刷新列表」；也可以直接用下方本地导入' };
    const p = await legacy({ host: world({ list_remote_kernels: { err: failed }, list_kernels: { ok: [] }, import_kernel: { ok: { version: '2.6.4', capability_count: 78 } } }).answers });
    const { page } = p;
    try {
      // The list answers only when the test lets it.
      await page.evaluate(() => {
        const host = window.__QUORBEL_HOST__;
        const inner = host.call.bind(host);
        window.__listCalls = 0;
        host.call = (kind, name, args) =>
          name !== 'list_remote_kernels'
            ? inner(kind, name, args)
            : new Promise((resolve, reject) => {
                window.__listCalls += 1;
                window.__answerList = () => inner(kind, name, args).then(resolve, reject);
              });
      });
      await nav(page, '内核中心').click();
      await page.getByText('正在拉取 EasyTier Releases…').waitFor();
      await page.getByPlaceholder('/opt/easytier/easytier-core').fill('/x/core');
      await page.getByPlaceholder('/opt/easytier/easytier-cli').fill('/x/cli');
      await page.getByRole('button', { name: '导入', exact: true }).click();
      await page.getByText('已导入 2.6.4（78 项能力）').waitFor();
      await page.evaluate(() => window.__answerList());
      const hint = page.locator('.banner.banner-error');
      await hint.waitFor();
      assert.deepEqual(await hint.allTextContents(), ['E1010 发布列表获取失败 — 检查网络后点「刷新列表」；也可以直接用下方本地导入']);
      await nav(page, '总览').click();
      await nav(page, '内核中心').click();
      await hint.waitFor();
      assert.equal(await page.evaluate(() => window.__listCalls), 1, 'the kept failure shows at once, no new fetch');
      await page.getByRole('button', { name: '刷新列表' }).click();
      await page.getByText('正在拉取 EasyTier Releases…').waitFor();
      assert.equal(await page.evaluate(() => window.__listCalls), 2);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('books and kernels in demo mode', () => {
  it('kernel center: default kernel kept, download with progress', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await nav(page, '内核中心').click();
      const card = page.locator('.kcard[data-version="2.6.4"]');
      await card.getByText('默认').waitFor();
      assert.equal(await card.getByRole('button', { name: '卸载' }).isDisabled(), true);
      assert.equal(await card.getByRole('button', { name: '卸载' }).getAttribute('title'), '默认内核不可卸载，先把默认切到其它版本');
      const row = page.locator('.remote-row[data-version="2.7.1"]');
      await row.getByRole('button', { name: '下载' }).click();
      await page.getByText('已下载并安装 2.7.1（80 项能力）').waitFor();
      await page.locator('.kcard[data-version="2.7.1"]').waitFor();
      await page.locator('.remote-row[data-version="2.7.1"]').getByRole('button', { name: '重新下载' }).waitFor();
      await page.locator('.kcard[data-version="2.6.4"]').getByRole('button', { name: '校验' }).click();
      await page.getByText('2.6.4 校验通过（core/cli 摘要与清单一致）').waitFor();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('services: stopped instances cannot open, kinds move the port, a new bookmark is saved', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await nav(page, '服务').click();
      const ssh = page.locator('.svc-card', { hasText: '开发机 SSH' });
      await ssh.waitFor();
      assert.equal(await ssh.getByRole('button', { name: '打开' }).isDisabled(), true);
      assert.equal(await ssh.getByRole('button', { name: '打开' }).getAttribute('title'), '目标实例未运行，先启动实例再打开');
      await page.locator('.svc-card', { hasText: '家里 NAS 管理页' }).getByRole('button', { name: '打开' }).click();
      await page.getByText('DEMO：不会真的打开 10.126.126.5:5000').waitFor();
      await page.getByRole('button', { name: '新建服务' }).click();
      const d = page.getByRole('dialog', { name: '新建服务' });
      const port = d.getByPlaceholder('80');
      assert.equal(await port.inputValue(), '80');
      await d.locator('select').first().selectOption('ssh');
      assert.equal(await d.getByPlaceholder('22').inputValue(), '22');
      await d.getByPlaceholder('例如：NAS 管理页').fill('跳板');
      await d.getByPlaceholder('10.126.126.5').fill('10.126.126.40');
      await d.getByPlaceholder('root').fill('ops');
      await d.getByRole('button', { name: '保存' }).click();
      await page.getByText('已添加「跳板」').waitFor();
      await page.locator('.svc-card', { hasText: '跳板' }).getByText('10.126.126.40:22').waitFor();
      // The servers dialog lists the demo servers.
      await nav(page, '服务器').click();
      const servers = page.getByRole('dialog', { name: '服务器节点' });
      await servers.getByText('家里 NAS 中继').waitFor();
      await servers.getByRole('button', { name: '添加服务器' }).click();
      await servers.getByPlaceholder('例如：公共节点 / 家里 NAS').fill('x');
      await servers.getByPlaceholder('tcp://host:port').fill('nas.local:11010');
      await servers.getByRole('button', { name: '保存' }).click();
      await servers.getByText('B0001: 地址要写成 tcp://主机:端口').waitFor();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('services: copying says whether the address reached the clipboard', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url });
      await nav(page, '服务').click();
      const ssh = page.locator('.svc-card', { hasText: '开发机 SSH' });
      await ssh.getByRole('button', { name: '复制' }).click();
      await page.locator('.banner-info').getByText('已复制 开发机 SSH 的地址').waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'ssh -p 22 dev@10.126.126.31');
      // Both ways onto the clipboard refused.
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
        document.execCommand = () => false;
      });
      await ssh.getByRole('button', { name: '复制' }).click();
      await page.locator('.banner-error').getByText('复制失败，请手动选择').waitFor();
      assert.equal(await page.locator('.banner-info').count(), 0);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('members: invite with the bound instance and the new time', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await nav(page, '成员').click();
      const cards = page.locator('.member-card');
      await cards.first().waitFor();
      assert.equal(await cards.count(), 3);
      await cards.nth(2).getByRole('button', { name: '邀请' }).click();
      const d = page.locator('.modal', { hasText: '用哪个网络邀请' });
      await d.getByRole('button', { name: '生成邀请链接' }).click();
      await page.waitForFunction(() => document.querySelector('.modal textarea')?.value.startsWith('qrb://demo-invite-'));
      await d.getByText('未包含密钥：对方还需要另行拿到网络密钥。').waitFor();
      await d.getByRole('button', { name: '关闭' }).click();
      await cards.nth(2).getByText('上次邀请', { exact: false }).waitFor();
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

describe('access rules', () => {
  it('asks about the enabled rules only and shows the script that ran (demo)', async () => {
    const p = await legacy();
    const { page } = p;
    try {
      await nav(page, '安全').click();
      await page.locator('.rule-table tbody tr').nth(2).waitFor();
      assert.match(await page.locator('.rule-table tbody tr').nth(2).getAttribute('class'), /is-off/);
      await page.getByRole('button', { name: '应用规则' }).click();
      const [, asked] = await answerConfirm(page, '应用规则');
      await page.getByText('已应用 2 条规则到本机系统防火墙').waitFor();
      assert.match(asked, /（本次 2 条）/);
      const preview = page.getByRole('dialog', { name: '将执行的 nft' });
      await preview.getByText('Quorbel ACL acl-demo-1', { exact: false }).waitFor();
      assert.equal(await preview.getByText('Quorbel ACL acl-demo-3', { exact: false }).count(), 0);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });

  it('offers a new rule in the head and applies zero rules to clear old ones', async () => {
    const rule = { id: 'acl-1', name: 'NAS', enabled: true, action: 'allow', direction: 'in', protocol: 'tcp', local_port: 5000, remote_cidr: '10.0.0.0/24', note: '', port_label: 'tcp/5000' };
    const p = await legacy({ host: world({ list_acl_rules: { ok: [] }, apply_acl: { ok: { applied: 0, script: '' } }, upsert_acl_rule: { ok: [rule] } }).answers });
    const { page } = p;
    try {
      await nav(page, '安全').click();
      await page.getByText('还没有规则').waitFor();
      const apply = page.getByRole('button', { name: '应用规则' });
      assert.equal(await apply.isDisabled(), false);
      await apply.click();
      assert.deepEqual(await answerConfirm(page, '应用规则'), ['应用防火墙规则？', '将重写本机防火墙里全部「Quorbel ACL」规则（本次 0 条）。\n\n只影响这台电脑，不会改动其他成员。继续？']);
      await page.getByText('已应用 0 条规则到本机系统防火墙').waitFor();
      await page.getByText('（当前没有启用的规则：应用后会清空 Quorbel 创建的规则）').waitFor();
      await page.keyboard.press('Escape');
      // A first rule from the head, then a second one the same way.
      await page.locator('.book-head').getByRole('button', { name: '新建规则' }).click();
      const d = page.getByRole('dialog', { name: '新建规则' });
      await d.getByPlaceholder('例如：只允许办公室网段访问 NAS').fill('NAS');
      const port = d.getByPlaceholder('5000');
      await port.fill('0');
      assert.equal(await d.getByRole('button', { name: '保存' }).isDisabled(), true);
      await port.fill('5000');
      await d.getByRole('button', { name: '保存' }).click();
      await page.getByText('已添加「NAS」，点「应用规则」才会写进防火墙').waitFor();
      assert.equal(await page.locator('.book-head').getByRole('button', { name: '新建规则' }).count(), 1);
      await page.evaluate((r) => {
        window.__hostAnswers.upsert_acl_rule = { ok: [{ ...r, enabled: false }] };
      }, rule);
      await page.getByRole('switch', { name: '启用 NAS' }).click({ force: true });
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.name === 'upsert_acl_rule').length === 2);
      const [first, toggle] = (await callsOf(p, 'upsert_acl_rule')).map((c) => c.args);
      assert.deepEqual(first, { input: { name: 'NAS', enabled: true, action: 'allow', direction: 'in', protocol: 'tcp', localPort: 5000, remoteCidr: '10.126.126.0/24', note: '' } });
      assert.deepEqual(toggle, { ruleId: 'acl-1', input: { name: 'NAS', enabled: false, action: 'allow', direction: 'in', protocol: 'tcp', localPort: 5000, remoteCidr: '10.0.0.0/24', note: '' } });
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});
