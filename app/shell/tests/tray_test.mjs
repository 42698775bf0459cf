// The tray icon as a panel sees it: the real program under Xvfb beside a stand-in
// StatusNotifierItem host on a private session bus, which reads the tooltip and the menu over
// the bus and clicks items the way a panel does.
//   dbus-run-session -- node --test tray_test.mjs   (QUORBEL_BIN, QUORBEL_STANDIN_DIR, DISPLAY from the caller)
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort, evaluate, waitFor, programHome, hostCall, launchProgram, startInstance } from './cdp.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.env.QUORBEL_BIN;
assert.ok(bin && existsSync(bin), 'QUORBEL_BIN names the built program');
assert.ok(process.env.DISPLAY, 'runs under an X server (xvfb-run)');
const py = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

const { root, env } = programHome('qrb-tray-');
const state = join(root, 'tray-item.json');

const children = [];
let client;
after(async () => {
  if (client) await client.close().catch(() => {});
  for (const c of children.reverse()) if (c.exitCode === null) c.kill('SIGKILL');
});

const host = hostCall;
const panel = (...args) => {
  const out = execFileSync(py, [join(here, 'tray_host.py'), args[0], state, ...args.slice(1).map(String)], { env }).toString();
  return out.trim() ? JSON.parse(out) : null;
};
// The menu as text rows, a separator as '—', a disabled item in brackets.
const rows = (layout) => layout.items.map((i) => (i.separator ? '—' : i.enabled ? i.label : `[${i.label}]`));
const idOf = (layout, label) => layout.items.find((i) => i.label === label)?.id;
const tooltip = () => panel('tooltip').title;

test('the tray menu and tooltip as a panel reads them, and its items', async () => {
  // dbus-run-session gives this test a session bus of its own; the tray host is on it first.
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs on a private session bus (dbus-run-session)');
  children.push(spawn(py, [join(here, 'tray_host.py'), 'serve', state], { env, stdio: 'inherit' }));
  await waitFor('the tray host', () => existsSync(state + '.ready'));

  const run = await launchProgram(bin, env);
  const { proc, exited, stderr } = run;
  children.push(proc);
  client = run.client;
  await waitFor('the tray item to register', () => existsSync(state));

  // No instance, the window in sight.
  assert.deepEqual(rows(panel('layout')), ['显示主窗口', '—', '[（暂无实例）]', '—', '退出 Quorbel']);
  assert.equal(tooltip(), 'Quorbel · EasyTier 组网管理');

  // One running and one stopped instance, listed by name.
  const standin = process.env.QUORBEL_STANDIN_DIR;
  const imported = await evaluate(client, host('cmd', 'import_kernel', {
    input: { version: '2.6.4', corePath: join(standin, 'easytier-core'), cliPath: join(standin, 'easytier-cli') },
  }));
  assert.equal(imported.ok, true, JSON.stringify(imported));
  const ids = {};
  for (const name of ['beta', 'alpha']) {
    const [tcp, udp] = [await freePort(), await freePort()];
    const made = await evaluate(client, host('cmd', 'create_instance', {
      input: { name, secret: 'team-secret', kind: 'relay', kernelVersion: '2.6.4', listeners: { tcp, udp, wg: 0, ws: false } },
    }));
    assert.equal(made.ok, true, JSON.stringify(made));
    ids[name] = made.v.id;
  }
  const started = await startInstance(client, ids.alpha);
  assert.equal(started.ok, true, JSON.stringify(started));
  const running = ['显示主窗口', '—', '■ 停止 · alpha', '▶ 启动 · beta', '—', '退出 Quorbel'];
  await waitFor('the menu to list both', () => JSON.stringify(rows(panel('layout'))) === JSON.stringify(running), { timeout: 8000 });
  assert.equal(tooltip(), 'Quorbel · 1 个实例运行中');
  // A sign no installed font has draws as an empty box: every sign of the menu (the attention
  // mark too) is in some font here.
  for (const ch of new Set([...running.join(''), '⚠'].filter((c) => c.codePointAt(0) > 0x7e))) {
    const hex = ch.codePointAt(0).toString(16);
    assert.notEqual(execFileSync('fc-list', [`:charset=${hex}`, 'family']).toString().trim(), '', `no installed font draws ${ch} (U+${hex})`);
  }

  // An open menu follows the instances in place: a renamed instance's row changes its text where
  // it stands, and no item is replaced or moved under the panel's pointer.
  const before = panel('layout').items.map((i) => i.id);
  panel('about-to-show');
  await sleep(2600);
  assert.deepEqual(panel('layout').items.map((i) => i.id), before, 'a refresh with nothing new replaced items');
  const renamed = await evaluate(client, host('cmd', 'update_instance', { instanceId: ids.beta, patch: { name: 'beta-2' } }));
  assert.equal(renamed.ok, true, JSON.stringify(renamed));
  const withRenamed = ['显示主窗口', '—', '■ 停止 · alpha', '▶ 启动 · beta-2', '—', '退出 Quorbel'];
  await waitFor('the open menu to show the new name', () => JSON.stringify(rows(panel('layout'))) === JSON.stringify(withRenamed), { timeout: 8000 });
  assert.deepEqual(panel('layout').items.map((i) => i.id), before, 'the open menu lost items');
  panel('event', 0, 'closed');

  // Hidden to the tray, the tooltip says it still runs; the show item brings the window back.
  assert.equal((await evaluate(client, host('cmd', 'hide_main_window'))).ok, true);
  await waitFor('the background tooltip', () => tooltip() === 'Quorbel · 仍在后台运行，右键可退出', { timeout: 5000 });
  panel('event', idOf(panel('layout'), '显示主窗口'), 'clicked');
  await waitFor('the window to come back', async () => (await evaluate(client, 'document.visibilityState')) === 'visible');
  await waitFor('the running tooltip', () => tooltip() === 'Quorbel · 1 个实例运行中', { timeout: 5000 });

  // A stop from the tray shows in the menu, in the row alpha had.
  panel('event', idOf(panel('layout'), '■ 停止 · alpha'), 'clicked');
  await waitFor('alpha to be stopped', () => rows(panel('layout'))[2] === '▶ 启动 · alpha', { timeout: 8000 });
  assert.deepEqual(panel('layout').items.map((i) => i.id), before, 'the menu was rebuilt');

  // The quit item ends the program with 0.
  panel('event', idOf(panel('layout'), '退出 Quorbel'), 'clicked');
  const end = await Promise.race([exited, sleep(20000, undefined, { ref: false }).then(() => ({ code: 'timeout' }))]);
  assert.deepEqual(end, { code: 0, signal: null }, stderr());
});
