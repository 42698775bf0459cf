// Small helpers to drive the program's page over plain CDP (Qt WebEngine's DevTools endpoint).
import { createRequire } from 'node:module';
import { setTimeout as sleep } from 'node:timers/promises';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const CDP = require('chrome-remote-interface');

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

export async function waitFor(what, fn, { timeout = 20000, every = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(every);
  }
}

// Connects to the first target that `accept` takes.
export async function connectTarget(port, accept) {
  const target = await waitFor('the page target', async () => {
    const list = await CDP.List({ host: '127.0.0.1', port });
    return list.find(accept);
  }, { timeout: 30000, every: 20 });
  const client = await CDP({ host: '127.0.0.1', port, target });
  await client.Runtime.enable();
  return client;
}

// Connects to the page target whose URL is on the program's own origin.
export async function connectPage(port) {
  const target = await waitFor('the page target', async () => {
    const list = await CDP.List({ host: '127.0.0.1', port });
    return list.find((t) => t.type === 'page' && t.url.startsWith('qrbapp://localhost/'));
  });
  const client = await CDP({ host: '127.0.0.1', port, target });
  await client.Runtime.enable();
  await client.Page.enable();
  return client;
}

// Evaluates an expression in the page (awaiting a promise) and answers its value.
export async function evaluate(client, expression) {
  const r = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
  if (r.exceptionDetails) {
    const ex = r.exceptionDetails.exception;
    throw new Error(ex?.description ?? ex?.value ?? r.exceptionDetails.text);
  }
  return r.result.value;
}

// Clicks the page's button whose text is `text` as a user does, once it is there.
export async function clickButton(client, text) {
  const at = await waitFor(`the button ${text}`, () =>
    evaluate(
      client,
      `(() => {
        const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === ${JSON.stringify(text)});
        if (!b) return null;
        const r = b.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      })()`,
    ),
  );
  for (const type of ['mousePressed', 'mouseReleased'])
    await client.Input.dispatchMouseEvent({ type, x: at.x, y: at.y, button: 'left', clickCount: 1 });
}

// A throw-away home for one program run: every per-user folder the program reads points inside
// `root`, so a test never touches the machine's own profile, autostart or runtime folder.
export function programHome(prefix) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const home = join(root, 'home');
  mkdirSync(home, { recursive: true });
  const env = {
    ...process.env,
    HOME: home,
    QUORBEL_HOME_OVERRIDE: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    TMPDIR: root,
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  if (process.geteuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return { root, home, env };
}

// An expression for `evaluate` that calls the page bridge and settles as { ok, v } or { ok, e }.
export const hostCall = (kind, name, args) =>
  `window.__QUORBEL_HOST__.call(${JSON.stringify(kind)}, ${JSON.stringify(name)}, ${JSON.stringify(args ?? {})})` +
  `.then(v => ({ ok: true, v }), e => ({ ok: false, e }))`;

// Starts the program with its DevTools endpoint on a free port and waits until its page has
// rendered. `run.stderr()` is what it printed so far; `run.exited` settles with its exit;
// `run.port` is the DevTools port, which a copy it starts inherits.
export async function launchProgram(bin, env) {
  const port = await freePort();
  const proc = spawn(bin, [], { env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const client = await connectPage(port);
  await waitFor('the interface to render', () =>
    evaluate(client, `document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0`),
  );
  return { proc, client, exited, stderr: () => stderr, port };
}

// Starts an instance through the bridge; other tests of the same run start kernels too, so a
// taken control port (E2002) is tried again a few times.
export async function startInstance(client, instanceId) {
  let started;
  for (let attempt = 0; attempt < 10; attempt++) {
    started = await evaluate(client, hostCall('cmd', 'start_instance', { instanceId }));
    if (started.ok || started.e?.code !== 'E2002') break;
    await sleep(500);
  }
  return started;
}
