// Window benchmark: the program against a bare web view (bare_webview.cpp) showing the same page
// in the same state, both under Xvfb, in three homes:
// - empty: first paint and memory after 10 s idle, the bare view answering the page's calls
//   from a recording of the program's run on the same home;
// - 50 stored instances, 7 of them resumed at start on the stand-in kernel: first paint (the
//   same replay floor), processor use while the window is shown and idle (the floor: the bare
//   view showing a static copy of the program's page) and while it is hidden to the tray;
// - one instance running: processor use on every screen of both interfaces and the lab, each
//   reached as a user does (the floor: the bare view showing a static copy of that screen).
// Processor use counts the program and its web engine; kernels and control-tool children are
// left out (the control tools' own share is printed beside it). Each figure is printed beside its floor and goal; a missed goal makes the exit
// status 2, as the backend benchmarks' (1 is a run that failed).
//   node window_bench.mjs <quorbel> <bare web view> <stand-in folder>
//   QRB_BENCH_RUNS (5), QRB_BENCH_IDLE_S (60) shorten a trial run; QRB_BENCH_VERBOSE=1 shows
//   the programs' output. QRB_BENCH_ONLY=hidden measures the hidden-to-tray case alone (50 stored,
//   7 resumed, as in the whole run) with each program thread's processor use and wake-ups.
import { execFileSync, spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { copyFileSync, existsSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { clickButton, connectTarget, evaluate, freePort, hostCall, programHome, startInstance, waitFor } from '../app/shell/tests/cdp.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [program, bare, standin] = process.argv.slice(2);
const runs = Number(process.env.QRB_BENCH_RUNS ?? 5);
const idleSeconds = Number(process.env.QRB_BENCH_IDLE_S ?? 60);
const verbose = Boolean(process.env.QRB_BENCH_VERBOSE);
const only = process.env.QRB_BENCH_ONLY ?? '';
if (only !== '' && only !== 'hidden') {
  console.error(`QRB_BENCH_ONLY=${only}: the one case that runs alone is "hidden"`);
  process.exit(1);
}
const STORED = 50;
const RUNNING = 7;
const SETTLE_MS = 10000;
const benchStart = Date.now();
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
// Kernels and the control tool are the network's cost, not the window's: programs run from a
// home's kernel store.
const kernelStores = [];
function isKernel(pid) {
  try {
    const exe = readlinkSync(`/proc/${pid}/exe`);
    return kernelStores.some((store) => exe.startsWith(store));
  } catch {
    return false;
  }
}

// ---- processes ----

function readStat(path) {
  const stat = readFileSync(path, 'utf8');
  const close = stat.lastIndexOf(')');
  const comm = stat.slice(stat.indexOf('(') + 1, close);
  const f = stat.slice(close + 2).split(' ');
  return { comm, ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), childTicks: Number(f[13]) + Number(f[14]) };
}

// Every process under `root` (itself included) that is not a kernel or control tool, nor under one.
function windowTree(root) {
  const all = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      all.set(Number(d), readStat(`/proc/${d}/stat`));
    } catch {}
  }
  const kids = new Map();
  for (const [pid, s] of all) {
    if (!kids.has(s.ppid)) kids.set(s.ppid, []);
    kids.get(s.ppid).push(pid);
  }
  const inside = new Map();
  const outside = [];
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    const s = all.get(pid);
    if (!s) continue;
    if (isKernel(pid)) {
      outside.push(pid);
      continue;
    }
    inside.set(pid, s);
    stack.push(...(kids.get(pid) ?? []));
  }
  return { inside, outside };
}

function threadTicks(pid) {
  const out = new Map();
  try {
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      try {
        const s = readStat(`/proc/${pid}/task/${t}/stat`);
        out.set(Number(t), s);
      } catch {}
    }
  } catch {}
  return out;
}

// Each program thread's name and context switches so far: a thread that sleeps and wakes switches
// once a wake.
function threadSwitches(pid) {
  const out = new Map();
  try {
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      try {
        const status = readFileSync(`/proc/${pid}/task/${t}/status`, 'utf8');
        const count = (key) => Number(status.match(new RegExp(`^${key}:\\s*(\\d+)`, 'm'))?.[1] ?? 0);
        out.set(Number(t), {
          comm: status.match(/^Name:\s*(.*)$/m)?.[1] ?? '?',
          switches: count('voluntary_ctxt_switches') + count('nonvoluntary_ctxt_switches'),
        });
      } catch {}
    }
  } catch {}
  return out;
}

// Percent of one core the window's processes took over `seconds`, with the program's busiest threads.
async function cpuOver(root, seconds) {
  const before = windowTree(root).inside;
  const threadsBefore = threadTicks(root);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = windowTree(root).inside;
  const threadsAfter = threadTicks(root);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const pct = (ticks) => (ticks / CLK_TCK / wall) * 100;
  let ticks = 0;
  const byName = new Map();
  for (const [pid, s] of after) {
    const d = s.ticks - (before.get(pid)?.ticks ?? 0);
    ticks += d;
    byName.set(s.comm, (byName.get(s.comm) ?? 0) + d);
  }
  const threads = [...threadsAfter]
    .map(([tid, s]) => [s.comm, s.ticks - (threadsBefore.get(tid)?.ticks ?? 0)])
    .filter(([, d]) => d > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 4)
    .map(([name, d]) => `${name} ${pct(d).toFixed(2)} %`);
  const processes = [...byName].filter(([, d]) => d > 0).map(([name, d]) => `${name} ${pct(d).toFixed(2)} %`);
  // The control tools the program ran and reaped meanwhile: users pay for them too.
  const tools = pct((after.get(root)?.childTicks ?? 0) - (before.get(root)?.childTicks ?? 0));
  return { pct: pct(ticks), processes, threads, tools };
}

// Resident memory of the window's processes. Not PSS: that shares the web engine's pages with
// every other web engine on the machine, so it moves with whatever else runs.
function treeRssKiB(root) {
  let total = 0;
  for (const pid of windowTree(root).inside.keys()) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Rss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

// Kernels running under `root` (the store keeps them as `core`; the control tool comes and goes).
const kernelCount = (root) =>
  windowTree(root).outside.filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).endsWith('/core');
    } catch {
      return false;
    }
  }).length;

// Starts `bin` with its DevTools endpoint; `stop()` ends it with everything it started.
async function launch(bin, env) {
  const port = await freePort();
  const started = Date.now();
  const proc = spawn(bin, [], {
    env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    stdio: ['ignore', verbose ? 'inherit' : 'ignore', verbose ? 'inherit' : 'ignore'],
  });
  const exited = new Promise((r) => proc.once('exit', r));
  let client = null;
  return {
    proc,
    started,
    async page() {
      client ??= await connectTarget(port, (t) => t.type === 'page' && t.url.startsWith('qrbapp://localhost/'));
      return client;
    },
    async stop() {
      await client?.close().catch(() => {});
      const { inside, outside } = windowTree(proc.pid);
      for (const pid of [...outside, ...inside.keys()]) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      await exited;
    },
  };
}

async function firstPaint(run) {
  const client = await run.page();
  const fcp = await waitFor(
    'the first paint',
    () =>
      evaluate(
        client,
        `(() => { const e = performance.getEntriesByName('first-contentful-paint')[0];
                  return e ? performance.timeOrigin + e.startTime : undefined; })()`,
      ),
    { timeout: 60000, every: 25 },
  );
  return fcp - run.started;
}

// Every home the run made, removed at its end.
const homes = [];
function benchHome() {
  const h = programHome('qrb-bench-window-');
  homes.push(h.root);
  kernelStores.push(join(h.home, '.quorbel', 'kernels') + '/');
  return h;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// ---- homes ----

// A port free for TCP on 127.0.0.1 and for UDP on every address, as a kernel's listeners need.
async function freeListenerPort() {
  for (;;) {
    const port = await freePort();
    const udp = dgram.createSocket('udp4');
    const ok = await new Promise((resolve) => {
      udp.once('error', () => resolve(false));
      udp.bind(port, '0.0.0.0', () => resolve(true));
    });
    await new Promise((r) => udp.close(r)).catch(() => {});
    if (ok) return port;
  }
}

// A home with the stand-in kernel, `stored` instances and a snapshot that resumes `running` of them.
async function prepareStoredHome(stored = STORED, running = RUNNING) {
  const h = benchHome();
  const run = await launch(program, h.env);
  try {
    const client = await run.page();
    const call = async (name, args) => {
      const r = await evaluate(client, hostCall('cmd', name, args));
      if (!r.ok) throw new Error(`${name}: ${JSON.stringify(r.e)}`);
      return r.v;
    };
    await call('import_kernel', {
      input: { version: '2.6.4', corePath: join(standin, 'easytier-core'), cliPath: join(standin, 'easytier-cli') },
    });
    await call('update_settings', { input: { resumeOnLaunch: true } });
    for (let i = 0; i < stored; i++) {
      const port = await freeListenerPort();
      const made = await call('create_instance', {
        input: {
          name: `node-${String(i).padStart(2, '0')}`,
          networkName: `lan-${Math.floor(i / 10)}`,
          secret: 'bench-secret',
          kind: 'relay',
          kernelVersion: '2.6.4',
          listeners: { tcp: port, udp: port, wg: 0, ws: false },
        },
      });
      if (i < running) {
        // Tests running beside the benchmark may hold the kernels' ports for a while.
        let started;
        for (let attempt = 0; attempt < 12 && !started?.ok; attempt++) started = await startInstance(client, made.id);
        if (!started.ok) throw new Error(`start_instance: ${JSON.stringify(started.e)}`);
      }
    }
    await evaluate(client, hostCall('cmd', 'quit_and_stop_all'));
    await Promise.race([new Promise((r) => run.proc.once('exit', r)), sleep(60000)]);
  } finally {
    await run.stop();
  }
  const snapshot = join(h.home, '.quorbel', 'last-running.json');
  if (!existsSync(snapshot)) throw new Error('the program left no snapshot of its running instances');
  copyFileSync(snapshot, join(h.root, 'last-running.json'));
  // Each run resumes the same instances: the program uses a snapshot once.
  h.restore = () => copyFileSync(join(h.root, 'last-running.json'), snapshot);
  return h;
}

function emptyHome() {
  const h = benchHome();
  h.restore = () => {};
  return h;
}

// Runs before any page script of a reloaded page: wraps the bridge as the shell defines it and
// records every call with its answer.
const RECORDER = `(() => {
  window.__benchCalls = [];
  const define = Object.defineProperty;
  Object.defineProperty = function (o, k, d) {
    if (o === window && k === '__QUORBEL_HOST__' && d && d.value) {
      const inner = d.value;
      const call = (kind, name, args) => {
        const entry = { key: kind + '|' + name + '|' + JSON.stringify(args === undefined ? {} : args) };
        window.__benchCalls.push(entry);
        return inner.call(kind, name, args).then(
          (v) => { entry.ok = true; entry.json = JSON.stringify(v); return v; },
          (e) => { entry.ok = false; entry.json = JSON.stringify(e); throw e; });
      };
      d = { ...d, value: Object.freeze({ call, listen: inner.listen }) };
    }
    return define.call(this, o, k, d);
  };
})();`;

// The bare view's bridge: the n-th call of a command with the same arguments gets the n-th
// recorded answer (the last one repeats); events never come.
function replayScript(calls) {
  const table = {};
  for (const c of calls) if (c.ok !== undefined) (table[c.key] ??= []).push({ ok: c.ok, json: c.json });
  return `(() => {
  const table = ${JSON.stringify(table)};
  const seen = {};
  window.__benchMissing = [];
  const call = (kind, name, args) => {
    const key = kind + '|' + name + '|' + JSON.stringify(args === undefined ? {} : args);
    const list = table[key];
    if (!list) {
      window.__benchMissing.push(key);
      return Promise.reject('not recorded');
    }
    const n = (seen[key] = (seen[key] ?? 0) + 1) - 1;
    const a = list[Math.min(n, list.length - 1)];
    return a.ok ? Promise.resolve(JSON.parse(a.json)) : Promise.reject(JSON.parse(a.json));
  };
  const listen = () => Promise.resolve(() => {});
  Object.defineProperty(window, '__QUORBEL_HOST__', { value: Object.freeze({ call, listen }), writable: false, configurable: false });
})();`;
}

// The page as it stands, without its scripts: the same pixels with nothing that runs.
const STATIC_COPY = `(() => {
  const d = document.documentElement.cloneNode(true);
  d.querySelectorAll('script, link[rel=modulepreload], meta[http-equiv]').forEach((n) => n.remove());
  return '<!DOCTYPE html>' + d.outerHTML;
})()`;

// One program run whose reloaded page records its calls for a while; also a static copy of it.
async function record(h) {
  h.restore();
  const run = await launch(program, h.env);
  try {
    const client = await run.page();
    await client.Page.enable();
    await client.Page.addScriptToEvaluateOnNewDocument({ source: RECORDER });
    await client.Page.reload();
    await sleep(SETTLE_MS);
    const calls = await evaluate(client, 'window.__benchCalls');
    const page = await evaluate(client, STATIC_COPY);
    const scriptFile = join(h.root, 'bench-host.js');
    writeFileSync(scriptFile, replayScript(calls));
    const pageFile = join(h.root, 'bench-page.html');
    writeFileSync(pageFile, page);
    return { calls: calls.length, scriptFile, pageFile };
  } finally {
    await run.stop();
  }
}

// ---- the cases ----

async function paintRuns(h, replay, { memory }) {
  const prog = [];
  const floor = [];
  const resumed = [];
  let missing = 0;
  for (let i = 0; i < runs; i++) {
    const b = await launch(bare, { ...h.env, QRB_BENCH_HOST_SCRIPT: replay.scriptFile });
    try {
      const paintMs = await firstPaint(b);
      if (memory) await sleep(SETTLE_MS);
      missing = Math.max(missing, (await evaluate(await b.page(), 'window.__benchMissing.length')) ?? 0);
      floor.push({ paintMs, rssKiB: memory ? treeRssKiB(b.proc.pid) : 0 });
    } finally {
      await b.stop();
    }
    h.restore();
    const p = await launch(program, h.env);
    try {
      const paintMs = await firstPaint(p);
      if (memory) await sleep(SETTLE_MS);
      else await waitFor('the resumed kernels', () => kernelCount(p.proc.pid) >= RUNNING, { timeout: 15000 }).catch(() => {});
      resumed.push(kernelCount(p.proc.pid));
      prog.push({ paintMs, rssKiB: memory ? treeRssKiB(p.proc.pid) : 0 });
    } finally {
      await p.stop();
    }
  }
  const m = (list, k) => median(list.map((r) => r[k]));
  return {
    paint: m(prog, 'paintMs'),
    floorPaint: m(floor, 'paintMs'),
    rss: m(prog, 'rssKiB'),
    floorRss: m(floor, 'rssKiB'),
    resumed: median(resumed),
    missing,
  };
}

function sendClose(env) {
  const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  execFileSync(python, [join(here, '../app/shell/tests/close_window.py'), 'Quorbel'], { env });
}

// Hides the window the way a user does: the close button, then the dialog's "to the tray".
async function hideToTray(run, env) {
  const client = await run.page();
  sendClose(env);
  await clickButton(client, '最小化到托盘');
  await waitFor('the window to hide', async () => (await evaluate(client, 'document.visibilityState')) === 'hidden');
}

async function idleRuns(h, replay) {
  const b = await launch(bare, { ...h.env, QRB_BENCH_PAGE: replay.pageFile });
  let floor;
  try {
    await firstPaint(b);
    await sleep(SETTLE_MS);
    floor = await cpuOver(b.proc.pid, idleSeconds);
  } finally {
    await b.stop();
  }
  h.restore();
  const p = await launch(program, h.env);
  try {
    await firstPaint(p);
    const client = await p.page();
    // No window manager runs under Xvfb, so nothing activates the window: the page is told it
    // has the focus, as the active window of a desktop has.
    await client.Emulation.setFocusEmulationEnabled({ enabled: true });
    await sleep(SETTLE_MS);
    const state = await evaluate(
      client,
      `({ focused: document.hasFocus(), motion: [...document.querySelectorAll('[data-motion]')].map((e) => e.dataset.motion).join(',') })`,
    );
    // What the page changes while it idles: each change is a repaint of its part.
    await evaluate(
      client,
      `(() => {
        window.__benchChanges = {};
        new MutationObserver((list) => {
          for (const m of list) {
            const el = m.target.nodeType === 1 ? m.target : m.target.parentElement;
            const name = el?.className?.baseVal ?? el?.className ?? '?';
            window.__benchChanges[name] = (window.__benchChanges[name] ?? 0) + 1;
          }
        }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        return true;
      })()`,
    );
    const shown = await cpuOver(p.proc.pid, idleSeconds);
    const changes = await evaluate(client, 'window.__benchChanges');
    // The emulated focus would also keep the page visible.
    await client.Emulation.setFocusEmulationEnabled({ enabled: false });
    await hideToTray(p, h.env);
    await sleep(5000);
    const hidden = await cpuOver(p.proc.pid, idleSeconds);
    return { floor, shown, hidden, state, changes, kernels: kernelCount(p.proc.pid) };
  } finally {
    await p.stop();
  }
}

// ---- every screen at rest ----

// The screens of both interfaces and the lab, each reached as a user does. With one instance
// running and nothing changing, each is measured after a settle; the floor is the bare view
// showing a static copy of the same screen.
const SCREENS = [
  { name: 'legacy dashboard', hash: '#/legacy' },
  { name: 'legacy instance detail', hash: '#/legacy', button: '实例详情' },
  { name: 'field view', hash: '#/' },
  { name: 'lab overview', hash: '#/lab' },
  { name: 'lab components', hash: '#/lab/components' },
];
const SCREEN_GOAL = 1.5;

// Counts what the page does while it idles: DOM changes by element class, React commits (through
// the devtools hook React looks for), animations running at the end.
const IDLE_COUNTERS = `(() => {
  window.__benchChanges = {};
  window.__benchCommits = 0;
  window.__benchObserver?.disconnect();
  window.__benchObserver = new MutationObserver((list) => {
    for (const m of list) {
      const el = m.target.nodeType === 1 ? m.target : m.target.parentElement;
      const name = el?.className?.baseVal ?? el?.className ?? '?';
      window.__benchChanges[name] = (window.__benchChanges[name] ?? 0) + 1;
    }
  });
  window.__benchObserver.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  return true;
})()`;
const COMMIT_HOOK = `(() => {
  window.__benchCommits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(r) { this.renderers.set(this.renderers.size + 1, r); return this.renderers.size; },
    onCommitFiberRoot() { window.__benchCommits += 1; },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    checkDCE() {},
  };
})();`;
const IDLE_STATE = `({
  changes: window.__benchChanges,
  commits: window.__benchCommits,
  animations: document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName ?? a.constructor.name),
})`;

async function screenRuns(h) {
  h.restore();
  const p = await launch(program, h.env);
  const results = [];
  try {
    await firstPaint(p);
    const client = await p.page();
    // As the shown-idle case: the page is told it has the focus, as a desktop's active window has.
    await client.Emulation.setFocusEmulationEnabled({ enabled: true });
    // The page is loaded again once the kernel runs, so it starts from the instance running.
    await waitFor('the resumed kernel', () => kernelCount(p.proc.pid) >= 1, { timeout: 15000 }).catch(() => {});
    await sleep(2000);
    await client.Page.enable();
    await client.Page.addScriptToEvaluateOnNewDocument({ source: COMMIT_HOOK });
    await client.Page.reload();
    await waitFor('the reloaded page', () => evaluate(client, `document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0`));
    for (const screen of SCREENS) {
      await evaluate(client, `(location.hash = ${JSON.stringify(screen.hash)}, true)`);
      if (screen.button) await clickButton(client, screen.button);
      await sleep(SETTLE_MS);
      await evaluate(client, IDLE_COUNTERS);
      const cpu = await cpuOver(p.proc.pid, idleSeconds);
      const state = await evaluate(client, IDLE_STATE);
      const page = await evaluate(client, STATIC_COPY);
      results.push({ ...screen, cpu, state, page, kernels: kernelCount(p.proc.pid) });
    }
  } finally {
    await p.stop();
  }
  const first = join(h.root, 'bench-screen.html');
  writeFileSync(first, results[0].page);
  const b = await launch(bare, { ...h.env, QRB_BENCH_PAGE: first });
  try {
    await firstPaint(b);
    const client = await b.page();
    const { frameTree } = await client.Page.getFrameTree();
    for (const r of results) {
      await client.Page.setDocumentContent({ frameId: frameTree.frame.id, html: r.page });
      await sleep(3000);
      r.floor = await cpuOver(b.proc.pid, idleSeconds);
    }
  } finally {
    await b.stop();
  }
  return results;
}

// ---- the hidden case alone ----

// The whole run's hidden case without the shown minute before it: the program resumes the 7 on the
// stored home, settles, is hidden to the tray and measured the same way; besides, every thread of
// the program with its processor use and its wake-ups per second meanwhile.
async function hiddenRun(h) {
  h.restore();
  const p = await launch(program, h.env);
  try {
    await firstPaint(p);
    await waitFor('the resumed kernels', () => kernelCount(p.proc.pid) >= RUNNING, { timeout: 15000 }).catch(() => {});
    await sleep(SETTLE_MS);
    await hideToTray(p, h.env);
    await sleep(5000);
    const ticksBefore = threadTicks(p.proc.pid);
    const switchesBefore = threadSwitches(p.proc.pid);
    const t0 = process.hrtime.bigint();
    const hidden = await cpuOver(p.proc.pid, idleSeconds);
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    const ticksAfter = threadTicks(p.proc.pid);
    const threads = [...threadSwitches(p.proc.pid)]
      .map(([tid, s]) => ({
        name: s.comm,
        pct: (((ticksAfter.get(tid)?.ticks ?? 0) - (ticksBefore.get(tid)?.ticks ?? 0)) / CLK_TCK / wall) * 100,
        wakes: (s.switches - (switchesBefore.get(tid)?.switches ?? s.switches)) / wall,
      }))
      .filter((t) => t.pct > 0 || t.wakes >= 0.5)
      .sort((a, b) => b.wakes - a.wakes);
    return { hidden, threads, kernels: kernelCount(p.proc.pid) };
  } finally {
    await p.stop();
  }
}

// ---- report ----

const goals = [];
function goal(text, ok) {
  goals.push(ok);
  console.log(`  ${ok ? 'met   ' : 'MISSED'} ${text}`);
}

const trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120'], {
  stdio: 'ignore',
});
trayer.on('error', () => console.log('trayer is missing: the window cannot hide to a tray'));
await sleep(500);
try {
  if (only === 'hidden') {
    console.log(`window benchmark, the hidden case alone: idle over ${idleSeconds} s from ${SETTLE_MS / 1000} s after load`);
    const stored = await prepareStoredHome();
    const r = await hiddenRun(stored);
    console.log(`${STORED} stored instances, ${RUNNING} resumed at start (${r.kernels} kernels up):`);
    console.log(`  idle, hidden to the tray: program ${r.hidden.pct.toFixed(2)} % (threads: ${r.hidden.threads.join(', ') || 'none'})`);
    console.log(`    control tools it ran meanwhile: ${r.hidden.tools.toFixed(2)} % of one core`);
    console.log('    program threads awake meanwhile (wake-ups per second, processor use):');
    for (const t of r.threads) console.log(`      ${t.name}: ${t.wakes.toFixed(1)}/s, ${t.pct.toFixed(3)} %`);
    goal(`hidden ${r.hidden.pct.toFixed(3)} % of one core (goal <= 0.6 %)`, r.hidden.pct <= 0.6);
  } else {
    console.log(`window benchmark: ${runs} runs per first paint (medians), idle over ${idleSeconds} s from ${SETTLE_MS / 1000} s after load`);

    const empty = emptyHome();
    const emptyReplay = await record(empty);
    const e = await paintRuns(empty, emptyReplay, { memory: true });
    console.log(`empty home (bare view answering ${emptyReplay.calls} recorded calls${e.missing ? `, ${e.missing} calls not recorded` : ''}):`);
    console.log(`  first paint: program ${e.paint.toFixed(0)} ms, bare view ${e.floorPaint.toFixed(0)} ms`);
    console.log(`  resident memory after 10 s: program ${(e.rss / 1024).toFixed(1)} MiB, bare view ${(e.floorRss / 1024).toFixed(1)} MiB`);
    goal(`first paint ${(e.paint / e.floorPaint).toFixed(2)}x the bare view's (goal <= 1.3x)`, e.paint <= 1.3 * e.floorPaint);
    goal(`memory ${(e.rss / e.floorRss).toFixed(2)}x the bare view's (goal <= 1.2x)`, e.rss <= 1.2 * e.floorRss);

    const stored = await prepareStoredHome();
    const storedReplay = await record(stored);
    const s = await paintRuns(stored, storedReplay, { memory: false });
    console.log(
      `${STORED} stored instances, ${RUNNING} resumed at start (bare view answering ${storedReplay.calls} recorded calls${s.missing ? `, ${s.missing} calls not recorded` : ''}; ${s.resumed} kernels up per run):`,
    );
    console.log(`  first paint: program ${s.paint.toFixed(0)} ms, bare view ${s.floorPaint.toFixed(0)} ms`);
    goal(`first paint ${(s.paint / s.floorPaint).toFixed(2)}x the bare view's (goal <= 1.3x)`, s.paint <= 1.3 * s.floorPaint);
    const idle = await idleRuns(stored, storedReplay);
    console.log(`  idle, window shown (page focused: ${idle.state.focused}, motion: ${idle.state.motion || 'none'}; ${idle.kernels} kernels up):`);
    console.log(`    program ${idle.shown.pct.toFixed(2)} % of one core (${idle.shown.processes.join(', ')}; threads: ${idle.shown.threads.join(', ')})`);
    const changed = Object.entries(idle.changes).sort((a, b) => b[1] - a[1]);
    console.log(`    page changes meanwhile: ${changed.map(([k, n]) => `${k} ${n}`).slice(0, 6).join(', ') || 'none'}`);
    console.log(`    bare view, static copy of the page: ${idle.floor.pct.toFixed(2)} %`);
    console.log(`    control tools it ran meanwhile: ${idle.shown.tools.toFixed(2)} % of one core`);
    goal(
      `shown idle ${(idle.shown.pct - idle.floor.pct).toFixed(3)} % above the bare view's ${idle.floor.pct.toFixed(3)} % (goal <= 2 %)`,
      idle.shown.pct - idle.floor.pct <= 2,
    );
    console.log(`  idle, hidden to the tray: program ${idle.hidden.pct.toFixed(2)} % (threads: ${idle.hidden.threads.join(', ') || 'none'})`);
    console.log(`    control tools it ran meanwhile: ${idle.hidden.tools.toFixed(2)} % of one core`);
    goal(`hidden ${idle.hidden.pct.toFixed(3)} % of one core (goal <= 0.6 %)`, idle.hidden.pct <= 0.6);

    const one = await prepareStoredHome(1, 1);
    const screens = await screenRuns(one);
    console.log(`every screen at rest, one instance running (page focused; ${idleSeconds} s from ${SETTLE_MS / 1000} s after it shows):`);
    for (const r of screens) {
      const changed = Object.entries(r.state.changes).sort((a, b) => b[1] - a[1]);
      console.log(`  ${r.name}: program ${r.cpu.pct.toFixed(2)} % of one core, bare view on its static copy ${r.floor.pct.toFixed(2)} % (${r.kernels} kernel up)`);
      console.log(`    threads: ${r.cpu.threads.join(', ') || 'none'}; control tools it ran meanwhile: ${r.cpu.tools.toFixed(2)} %`);
      console.log(`    meanwhile: ${r.state.commits} renders, ${r.state.animations.length} animations running, page changes: ${changed.map(([k, n]) => `${k} ${n}`).slice(0, 6).join(', ') || 'none'}`);
      goal(`${r.name} ${r.cpu.pct.toFixed(3)} % of one core (goal <= ${SCREEN_GOAL} %)`, r.cpu.pct <= SCREEN_GOAL);
    }
  }
} finally {
  trayer.kill('SIGKILL');
  for (const root of homes) rmSync(root, { recursive: true, force: true });
}
const missed = goals.filter((ok) => !ok).length;
console.log(`${missed ? `${missed} goal(s) missed` : 'all goals met'} (${Math.round((Date.now() - benchStart) / 1000)} s)`);
process.exit(missed ? 2 : 0);
