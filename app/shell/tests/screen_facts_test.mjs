// The real program on a desktop without a tray, its page driven over CDP: a missing kernel
// leads to the kernel center, the legacy notice goes once a kernel is imported, import
// refusals by cause, kernel users by name, a leased address, the secret strength in words,
// a refused create field, and a tray-less close that keeps the program reachable.
//   node --test screen_facts_test.mjs   (QUORBEL_BIN, QUORBEL_STANDIN_DIR and DISPLAY from the caller)
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { clickButton, evaluate, freePort, hostCall as host, launchProgram, programHome, waitFor } from './cdp.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.env.QUORBEL_BIN;
const standin = process.env.QUORBEL_STANDIN_DIR;
const artifacts = process.env.QUORBEL_ARTIFACTS ?? tmpdir();
assert.ok(bin && existsSync(bin), 'QUORBEL_BIN names the built program');
assert.ok(standin && existsSync(join(standin, 'easytier-core')), 'QUORBEL_STANDIN_DIR holds the stand-in kernel');
assert.ok(process.env.DISPLAY, 'runs under an X server (xvfb-run)');

// No tray host and no session bus: the desktop has no tray area at all.
const { home, env: baseEnv } = programHome('qrb-facts-');
const { DBUS_SESSION_BUS_ADDRESS, ...env } = baseEnv;

let proc;
let client;
after(async () => {
  if (client) await client.close().catch(() => {});
  if (proc && proc.exitCode === null) proc.kill('SIGKILL');
});

const text = (selector) => evaluate(client, `document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
const bodyText = () => evaluate(client, 'document.body.innerText');

// Clicks the first button inside `scope` whose text is `label`, through the page.
async function press(label, scope = 'body') {
  await waitFor(`the button ${label}`, () =>
    evaluate(
      client,
      `(() => {
        const b = [...document.querySelectorAll(${JSON.stringify(scope + ' button')})].find((x) => x.textContent.trim() === ${JSON.stringify(label)} && !x.disabled);
        if (!b) return false;
        b.click();
        return true;
      })()`,
    ),
  );
}

// Types into an input the way React sees typing: the native setter, then an input event.
async function fill(selector, value) {
  await waitFor(`the field ${selector}`, () =>
    evaluate(
      client,
      `(() => {
        const el = document.querySelector(${JSON.stringify(selector)});
        if (!el) return false;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, ${JSON.stringify(value)});
        el.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
      })()`,
    ),
  );
}

// The id of the input a label names, for `fill`.
const labelled = async (label) =>
  '#' +
  (await waitFor(`the label ${label}`, () =>
    evaluate(client, `[...document.querySelectorAll('label')].find((l) => l.textContent.trim() === ${JSON.stringify(label)})?.htmlFor || null`),
  ));

async function route(hash) {
  await evaluate(client, `(location.hash = ${JSON.stringify(hash)}, true)`);
  await waitFor(`the ${hash} interface`, async () => (await evaluate(client, `document.querySelector('[data-route]')?.dataset.route`)) === (hash === '#/legacy' ? 'legacy' : 'field'));
}

const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const windowState = () => execFileSync(python, [join(here, 'window_mapped.py'), 'Quorbel'], { env }).toString().trim();

function sendClose() {
  execFileSync(existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3', [join(here, 'close_window.py'), 'Quorbel'], { env });
}

test('what the screens say on a desktop without a tray', async () => {
  const run = await launchProgram(bin, env);
  ({ proc, client } = run);
  const { exited, stderr } = run;
  await waitFor('the tray failure', () => /托盘初始化失败：系统没有可用的托盘区/.test(stderr()), { timeout: 5000 });
  assert.deepEqual(await evaluate(client, host('plugin', 'tray|get_by_id', { id: 'main' })), { ok: true, v: null });

  // A DHCP TUN instance made before any kernel is installed.
  const [tcp, udp] = [await freePort(), await freePort()];
  const made = await evaluate(client, host('cmd', 'create_instance', {
    input: { name: 'alpha', secret: 'team-secret', kind: 'tun', dhcp: true, kernelVersion: '2.6.4', listeners: { tcp, udp, wg: 0, ws: false } },
  }));
  assert.equal(made.ok, true, JSON.stringify(made));
  const id = made.v.id;
  await evaluate(client, '(location.reload(), true)');
  await waitFor('the field screen with the instance', async () => (await bodyText()).includes('alpha'));

  // Default interface: the start is refused for the missing kernel, and the panel leads to the kernel center.
  await press('连接网络');
  await waitFor('the start-failure panel', () => text('.f3-start-failure .f3-eyebrow'));
  assert.equal(await text('.f3-start-failure .f3-eyebrow'), '启动失败 · 缺少内核');
  await press('打开内核中心', '.f3-start-failure');
  await waitFor('the kernel center', () => evaluate(client, `Boolean(document.querySelector('.f3-kernels'))`));
  assert.equal(await evaluate(client, `Boolean(document.querySelector('.f3-start-failure'))`), false);
  await evaluate(client, `(document.querySelector('.f3-kernels [aria-label="关闭内核中心"]')?.click(), true)`);

  // Legacy interface: the notice names the missing version and goes once the kernel is imported.
  await route('#/legacy');
  await waitFor('the rail without a kernel', async () => (await text('.appnav-kernel')) === '内核 未安装');
  await press('启动', '.icard');
  await waitFor('the missing-kernel notice', () => evaluate(client, `Boolean(document.querySelector('.banner-fault'))`));
  assert.match(await evaluate(client, `document.querySelector('.banner-fault').textContent`), /kernel 2\.6\.4 is not installed/);
  await press('内核中心', '.appnav');
  await fill('input[placeholder="/opt/easytier/easytier-core"]', join(standin, 'easytier-core'));
  await fill('input[placeholder="/opt/easytier/easytier-cli"]', join(standin, 'easytier-cli'));
  await press('导入', '.kernels');
  await waitFor('the rail to name the kernel', async () => (await text('.appnav-kernel')) === '内核 2.6.4');
  await waitFor('the notice to go', async () => !(await evaluate(client, `Boolean(document.querySelector('.banner-fault'))`)));

  // Import refusals say what to change; the kernel's users are named.
  const again = await evaluate(client, host('cmd', 'import_kernel', { input: { version: '2.6.4', corePath: join(standin, 'easytier-core'), cliPath: join(standin, 'easytier-cli') } }));
  assert.deepEqual([again.ok, again.e.code, again.e.message, again.e.hint], [false, 'B1005', '内核 2.6.4 已安装', '先在内核中心卸载已安装的 2.6.4，再导入这个版本']);
  const wrong = await evaluate(client, host('cmd', 'import_kernel', { input: { version: '2.7.0', corePath: '/nonexistent/easytier-core', cliPath: join(standin, 'easytier-cli') } }));
  assert.deepEqual([wrong.ok, wrong.e.code, wrong.e.message], [false, 'B1005', '找不到要导入的内核程序']);
  assert.match(wrong.e.hint, /^检查路径：\/nonexistent\/easytier-core 不存在或不是普通文件/);
  const kernels = await evaluate(client, host('cmd', 'list_kernels'));
  assert.deepEqual(kernels.v.map((k) => [k.version, k.used_by]), [['2.6.4', ['alpha']]]);

  // Running, the DHCP instance shows the address its kernel leased, never relay-only.
  await press('总览', '.appnav');
  await press('启动', '.icard');
  await waitFor('the instance to run', async () => (await evaluate(client, host('cmd', 'get_instance', { instanceId: id }))).v?.status?.state === 'running', { timeout: 15000 });
  await waitFor('the leased address on the card', async () => (await text('.icard .fig-value.mono')) === '10.144.144.1', { timeout: 15000 });
  await press('实例详情', '.appnav');
  await waitFor('the leased address in the status line', async () => (await text('.status-facts .mono')) === '10.144.144.1', { timeout: 15000 }).catch(async (e) => {
    const node = await evaluate(client, host('cmd', 'instance_node', { instanceId: id }));
    throw new Error(`${e.message}: main ${await text(".status-main")}; status line ${await text(".status-facts")}; node ${JSON.stringify(node)}; view ${JSON.stringify(await evaluate(client, host('cmd', 'get_instance', { instanceId: id })))}`);
  });
  assert.equal(await text('.side-row .side-sub .mono'), '10.144.144.1');
  assert.doesNotMatch(await text('.status-facts'), /仅中转/);
  const secret = await evaluate(client, `[...document.querySelectorAll('.kv dt')].find((d) => d.textContent === '密钥')?.nextElementSibling?.textContent`);
  assert.equal(secret, '已保存（本机密钥文件加密）');
  await press('设置', '.appnav');
  await waitFor('the secret strength in words', async () => (await bodyText()).includes('本机密钥文件加密（仅当前用户可读，弱于系统凭据）'));
  assert.doesNotMatch(await bodyText(), /weak_file|DPAPI/);

  // Default interface: the create dialog marks the refused name and its character.
  await route('#/');
  await evaluate(client, `(document.querySelector('.f3-switcher').click(), true)`);
  await waitFor('the create item', () =>
    evaluate(client, `(() => { const m = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent.includes('新建网络')); m?.click(); return Boolean(m); })()`),
  );
  await waitFor('the create dialog', () => evaluate(client, `Boolean(document.querySelector('.f3-setup'))`));
  await fill(await labelled('实例名 *'), 'bad name');
  await fill(await labelled('网络密钥 *'), 'pw');
  await evaluate(client, `(document.querySelector('.f3-setup .f3-modal-foot .f3-btn-primary').click(), true)`);
  await waitFor('the refused field', () => text('.f3-setup .f3-field-row[data-invalid="true"] .f3-label'));
  assert.equal(await text('.f3-setup .f3-field-row[data-invalid="true"] .f3-label'), '实例名 *');
  assert.equal(await text('.f3-setup .f3-field-problem'), '不能包含空格（「 」）；只能用 a-z A-Z 0-9 - _');
  await evaluate(client, `(document.querySelector('.f3-setup [aria-label="关闭"]')?.click(), true)`);
  await waitFor('the create dialog to close', async () => !(await evaluate(client, `Boolean(document.querySelector('.f3-setup'))`)));

  await sleep(800);
  const shot = await client.Page.captureScreenshot({ format: 'png' });
  writeFileSync(join(artifacts, 'quorbel-no-tray.png'), Buffer.from(shot.data, 'base64'));

  // No tray: the close question offers the task bar, and choosing it leaves the window reachable.
  sendClose();
  await waitFor('the close question', () => text('.f3-close-ask .f3-close-hint p'));
  assert.equal(await text('.f3-close-ask .f3-close-hint p'), '最小化窗口：系统没有可用的托盘区，窗口会缩到任务栏；实例继续运行，从任务栏点回窗口即可。');
  await clickButton(client, '最小化窗口');
  await waitFor('the close question to go', async () => !(await evaluate(client, `Boolean(document.querySelector('.f3-close-ask'))`)));
  await sleep(800);
  assert.equal(proc.exitCode, null);
  // Minimised, the window stays on the screen's list for a task bar; hidden, it would be withdrawn.
  assert.equal(windowState(), 'mapped', 'the window was withdrawn with no tray icon to bring it back');
  const second = spawn(bin, [], { env, stdio: 'ignore' });
  assert.equal(await new Promise((resolve) => second.on('exit', (code) => resolve(code))), 0);
  await waitFor('the window in front', async () => (await evaluate(client, 'document.visibilityState')) === 'visible');
  assert.equal(windowState(), 'mapped');

  await evaluate(client, host('cmd', 'quit_and_stop_all'));
  const end = await Promise.race([exited, sleep(20000, undefined, { ref: false }).then(() => ({ code: 'timeout' }))]);
  assert.deepEqual(end, { code: 0, signal: null }, stderr());
});
