// The real program under Xvfb, its page driven over CDP: the embedded interface, the bridge,
// events in order, the close question, hiding and a second launch, and quitting with exit 0.
//   node --test window_test.mjs   (QUORBEL_BIN, QUORBEL_STANDIN_DIR and DISPLAY from the caller)
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { writeFileSync, existsSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { clickButton, freePort, evaluate, waitFor, programHome, hostCall, launchProgram, startInstance } from './cdp.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.env.QUORBEL_BIN;
const artifacts = process.env.QUORBEL_ARTIFACTS ?? tmpdir();
assert.ok(bin && existsSync(bin), 'QUORBEL_BIN names the built program');
assert.ok(process.env.DISPLAY, 'runs under an X server (xvfb-run)');

const { home, env } = programHome('qrb-window-');

let proc;
let client;
after(async () => {
  if (client) await client.close().catch(() => {});
  if (proc && proc.exitCode === null) proc.kill('SIGKILL');
});

function sendClose() {
  // No window manager runs under Xvfb: send the close request the way one would.
  execFileSync(existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3', [join(here, 'close_window.py'), 'Quorbel'], { env });
}

const host = hostCall;

let trayer;
after(() => trayer?.kill('SIGKILL'));

test('the window, its page and the bridge', async () => {
  // A small XEmbed tray host, so the tray icon is really docked.
  trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120'], { env, stdio: 'ignore' });
  trayer.on('error', (e) => assert.fail(`the tray host could not start: ${e.message}`));
  await sleep(500);
  const run = await launchProgram(bin, { ...env, QUORBEL_REMOTE: '1' });
  ({ proc, client } = run);
  const { exited, stderr } = run;
  assert.equal(await evaluate(client, 'document.title'), 'Quorbel');
  assert.doesNotMatch(stderr(), /托盘初始化失败/, 'the tray icon docks in the tray host');
  assert.equal(await evaluate(client, 'location.href'), 'qrbapp://localhost/index.html');
  assert.equal(await evaluate(client, `typeof window.__QUORBEL_HOST__.call`), 'function');
  // The page's own adapter is the host one, not the demo backend.
  const themeModule = readdirSync(join(process.env.QUORBEL_UI_DIST, 'assets')).find((n) => /^theme-.*\.js$/.test(n));
  const demo = await evaluate(
    client,
    `(async () => {
      const url = ${JSON.stringify('qrbapp://localhost/assets/' + themeModule)};
      const mod = await import(url);
      return (await mod.getBackend()).demo;
    })()`,
  );
  assert.equal(demo, false);
  // The policy is the first element of the head.
  const csp = await evaluate(client, `document.head.firstElementChild.getAttribute('content')`);
  assert.match(csp, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')+; style-src/);
  assert.match(csp, /connect-src qrbapp: qrbapp:\/\/localhost$/);

  await sleep(1500); // let the first paint settle before the screenshot
  const shot = await client.Page.captureScreenshot({ format: 'png' });
  writeFileSync(join(artifacts, 'quorbel-first-paint.png'), Buffer.from(shot.data, 'base64'));

  // Program commands round-trip with the backend's exact bytes.
  const info = await evaluate(client, host('cmd', 'system_info'));
  assert.equal(info.ok, true, JSON.stringify(info));
  assert.equal(info.v.app_version, '2.1.0');
  assert.equal(info.v.platform, 'linux');
  assert.equal(info.v.base_dir, home + '/.quorbel');
  const missing = await evaluate(client, host('cmd', 'get_instance', { instanceId: 'nope' }));
  assert.equal(missing.ok, false);
  assert.equal(missing.e.code, 'B1004');
  const unknown = await evaluate(client, host('cmd', 'no_such_command'));
  assert.deepEqual(unknown, { ok: false, e: 'Command no_such_command not found' });

  // Two stand-in kernels run, and their status changes reach the page as events.
  const standin = process.env.QUORBEL_STANDIN_DIR;
  const imported = await evaluate(client, host('cmd', 'import_kernel', {
    input: { version: '2.6.4', corePath: join(standin, 'easytier-core'), cliPath: join(standin, 'easytier-cli') },
  }));
  assert.equal(imported.ok, true, JSON.stringify(imported));
  await evaluate(client, `(async () => {
    window.__events = [];
    await window.__QUORBEL_HOST__.listen('quorbel://event', (p) => window.__events.push(p));
    return true;
  })()`);
  const pids = [];
  for (const name of ['alpha', 'beta']) {
    const [tcp, udp] = [await freePort(), await freePort()];
    const made = await evaluate(client, host('cmd', 'create_instance', {
      input: { name, secret: 'team-secret', kind: 'relay', kernelVersion: '2.6.4', listeners: { tcp, udp, wg: 0, ws: false } },
    }));
    assert.equal(made.ok, true, JSON.stringify(made));
    const started = await startInstance(client, made.v.id);
    assert.equal(started.ok, true, JSON.stringify(started));
    pids.push(started.v.running.pid);
  }
  await waitFor('backend events', async () =>
    (await evaluate(client, `window.__events.length`)) >= 1, { timeout: 8000 }).catch(async (e) => {
    throw new Error(e.message + '; stderr: ' + stderr());
  });
  const alive = (pid) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  for (const pid of pids) assert.ok(alive(pid), `kernel ${pid} runs`);

  // Shell modules: only what the permission table grants.
  assert.equal((await evaluate(client, host('plugin', 'window|set_theme', { theme: 'dark' }))).ok, true);
  const refused = await evaluate(client, host('plugin', 'window|set_size', {}));
  assert.equal(refused.ok, false);
  assert.equal(typeof refused.e, 'string');
  assert.equal((await evaluate(client, host('plugin', 'notification|notify', {}))).ok, false);

  // Events arrive in the order they were emitted.
  const order = await evaluate(
    client,
    `(async () => {
      const got = [];
      const stop = await window.__QUORBEL_HOST__.listen('quorbel://test-order', (p) => got.push(p.n));
      for (let n = 0; n < 50; n++) window.__QUORBEL_HOST__.call('plugin', 'event|emit', { event: 'quorbel://test-order', payload: { n } });
      for (let i = 0; i < 100 && got.length < 50; i++) await new Promise((r) => setTimeout(r, 20));
      stop();
      return got;
    })()`,
  );
  assert.deepEqual(order, Array.from({ length: 50 }, (_, i) => i));

  // A close request opens the page's close dialog; its "最小化到托盘" hides the window to the tray.
  sendClose();
  await clickButton(client, '最小化到托盘');
  await waitFor('the window to hide', async () => (await evaluate(client, 'document.visibilityState')) === 'hidden');
  assert.equal(proc.exitCode, null);

  // A second launch ends at once and brings the window back.
  const second = spawn(bin, [], { env, stdio: 'ignore' });
  const secondCode = await new Promise((resolve) => second.on('exit', (code) => resolve(code)));
  assert.equal(secondCode, 0);
  await waitFor('the window to come back', async () => (await evaluate(client, 'document.visibilityState')) === 'visible');

  // A close request is refused and becomes the close question, by event and by the page hook.
  await evaluate(
    client,
    `(async () => {
      window.__asked = { events: 0, hook: 0 };
      window.__quorbelOnCloseAsk = () => { window.__asked.hook++; };
      await window.__QUORBEL_HOST__.listen('quorbel://close-ask', (p) => { if (p === null) window.__asked.events++; });
      return true;
    })()`,
  );
  sendClose();
  sendClose();
  const asked = await waitFor('the close question twice', async () => {
    const a = await evaluate(client, 'window.__asked');
    return a.events === 2 && a.hook === 2 ? a : null;
  });
  assert.deepEqual(asked, { events: 2, hook: 2 });
  assert.equal(proc.exitCode, null, 'the window stays');
  assert.equal(await evaluate(client, 'document.visibilityState'), 'visible');

  // Quit: the exit thread stops what runs and the program ends with 0.
  await evaluate(client, host('cmd', 'quit_and_stop_all'));
  const end = await Promise.race([exited, sleep(20000, undefined, { ref: false }).then(() => ({ code: 'timeout' }))]);
  assert.deepEqual(end, { code: 0, signal: null }, stderr());
  assert.doesNotMatch(stderr(), /WebEnginePage still not deleted/, 'the page goes before its profile');
  for (const pid of pids) assert.ok(!alive(pid), `kernel ${pid} was stopped`);
  const log = readFileSync(join(home, '.quorbel/logs', execFileSync('ls', [join(home, '.quorbel/logs')]).toString().trim()), 'utf8');
  assert.match(log, /\[INFO\] Quorbel 2\.1\.0 启动（elevated=(true|false), pid=\d+）/);
});

test('a shell that cannot open its display says so and ends with 101', async () => {
  const { DISPLAY, WAYLAND_DISPLAY, ...rest } = env;
  const child = spawn(bin, [], { env: { ...rest, QT_QPA_PLATFORM: 'xcb' }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const end = await new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  assert.deepEqual(end, { code: 101, signal: null }, stderr);
  assert.match(stderr, /^Quorbel 事件循环异常退出: \S/m);
});
