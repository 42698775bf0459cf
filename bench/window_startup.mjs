// Window benchmark: the program against a bare web view showing the same embedded interface page
// on the same machine, both under Xvfb.
// For each, several runs of: time from process start to the page's first contentful paint (read
// over CDP from the page's own paint timing), and the proportional set size (PSS) of the whole
// process tree after 10 s idle. Prints the medians and the two ratios (goals: ≤ 1.3× and ≤ 1.2×).
//   node window_startup.mjs <quorbel> <bare web view> [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort, connectTarget, evaluate } from '../app/shell/tests/cdp.mjs';

const [program, bare, runsArg] = process.argv.slice(2);
const runs = Number(runsArg ?? 3);

function children() {
  const map = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(d));
    } catch {}
  }
  return map;
}

function treePssKiB(root) {
  const kids = children();
  let total = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
    stack.push(...(kids.get(pid) ?? []));
  }
  return total;
}

async function measure(bin, urlPrefix) {
  const root = mkdtempSync(join(tmpdir(), 'qrb-bench-'));
  const home = join(root, 'home');
  mkdirSync(home, { recursive: true });
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: home,
    QUORBEL_HOME_OVERRIDE: home,
    TMPDIR: root,
    XDG_RUNTIME_DIR: root,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  if (process.geteuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const started = Date.now();
  const proc = spawn(bin, [], { env, stdio: ['ignore', 'ignore', process.env.QRB_BENCH_VERBOSE ? 'inherit' : 'ignore'] });
  try {
    const client = await connectTarget(port, (t) => t.type === 'page' && t.url.startsWith(urlPrefix));
    let fcp;
    for (let i = 0; i < 400 && fcp === undefined; i++) {
      fcp = await evaluate(
        client,
        `(() => { const e = performance.getEntriesByName('first-contentful-paint')[0];
                  return e ? performance.timeOrigin + e.startTime : undefined; })()`,
      ).catch(() => undefined);
      if (fcp === undefined) await sleep(25);
    }
    await client.close();
    await sleep(10000);
    return { paintMs: fcp - started, pssKiB: treePssKiB(proc.pid) };
  } finally {
    proc.kill('SIGKILL');
    await new Promise((r) => proc.once('exit', r));
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { quorbel: [], bare: [] };
for (let i = 0; i < runs; i++) {
  results.bare.push(await measure(bare, 'qrbapp://localhost/'));
  results.quorbel.push(await measure(program, 'qrbapp://localhost/'));
}
const q = { paint: median(results.quorbel.map((r) => r.paintMs)), pss: median(results.quorbel.map((r) => r.pssKiB)) };
const b = { paint: median(results.bare.map((r) => r.paintMs)), pss: median(results.bare.map((r) => r.pssKiB)) };
console.log(`first paint: quorbel ${q.paint.toFixed(0)} ms, bare web view ${b.paint.toFixed(0)} ms`);
console.log(`idle PSS after 10 s: quorbel ${(q.pss / 1024).toFixed(1)} MiB, bare web view ${(b.pss / 1024).toFixed(1)} MiB`);
console.log(`startup ratio ${(q.paint / b.paint).toFixed(2)}x (goal <= 1.3x)`);
console.log(`memory ratio ${(q.pss / b.pss).toFixed(2)}x (goal <= 1.2x)`);
