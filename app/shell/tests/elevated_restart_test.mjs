// The elevated restart with the real program under Xvfb: the new copy (through a stand-in pkexec
// that runs it as it is) waits for the old one to end, then opens the same home, whose lock the
// old one held, and starts again the instance the old one ran.
//   node --test elevated_restart_test.mjs   (QUORBEL_BIN and DISPLAY from the caller)
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, chmodSync, existsSync, readFileSync, readdirSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { programHome, hostCall, launchProgram, evaluate, waitFor, startInstance, freePort } from './cdp.mjs';

const bin = process.env.QUORBEL_BIN;
assert.ok(bin && existsSync(bin), 'QUORBEL_BIN names the built program');
assert.ok(process.env.DISPLAY, 'runs under an X server (xvfb-run)');

const { root, home, env } = programHome('qrb-elevated-');
// pkexec as a stand-in: it runs what it is given, with the caller's rights.
const tools = join(root, 'tools');
mkdirSync(tools);
writeFileSync(join(tools, 'pkexec'), '#!/bin/sh\nexec "$@"\n');
chmodSync(join(tools, 'pkexec'), 0o755);
env.PATH = `${tools}:${env.PATH}`;

const started = [];
after(() => {
  for (const pid of started) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
});

function logLines() {
  const dir = join(home, '.quorbel/logs');
  return readdirSync(dir).flatMap((name) => readFileSync(join(dir, name), 'utf8').split('\n'));
}
const pidsStarted = () =>
  logLines()
    .map((l) => /Quorbel 2\.1\.0 启动（elevated=(?:true|false), pid=(\d+)）/.exec(l)?.[1])
    .filter(Boolean)
    .map(Number);

test('an elevated restart opens the home the old copy held', async () => {
  const first = await launchProgram(bin, env);
  const [oldPid] = await waitFor('the first start in the log', () => (pidsStarted().length === 1 ? pidsStarted() : null));
  started.push(oldPid);
  const added = await evaluate(first.client, hostCall('cmd', 'add_server', { input: { name: 'kept', addr: 'tcp://10.1.1.1:11010', note: '' } }));
  assert.equal(added.ok, true, JSON.stringify(added));
  // A running instance, and the last run resumed at start: the old copy's exit must record it.
  const standin = process.env.QUORBEL_STANDIN_DIR;
  const imported = await evaluate(first.client, hostCall('cmd', 'import_kernel', {
    input: { version: '2.6.4', corePath: join(standin, 'easytier-core'), cliPath: join(standin, 'easytier-cli') },
  }));
  assert.equal(imported.ok, true, JSON.stringify(imported));
  const [tcp, udp] = [await freePort(), await freePort()];
  const made = await evaluate(first.client, hostCall('cmd', 'create_instance', {
    input: { name: 'carried', secret: 'team-secret', kind: 'relay', kernelVersion: '2.6.4', listeners: { tcp, udp, wg: 0, ws: false } },
  }));
  assert.equal(made.ok, true, JSON.stringify(made));
  const resumed = await evaluate(first.client, hostCall('cmd', 'update_settings', { input: { resumeOnLaunch: true } }));
  assert.equal(resumed.ok, true, JSON.stringify(resumed));
  const running = await startInstance(first.client, made.v.id);
  assert.equal(running.ok, true, JSON.stringify(running));

  // The old copy ends about 300 ms after the new one reported in, its answer possibly unsent.
  evaluate(first.client, hostCall('cmd', 'restart_elevated')).catch(() => {});
  assert.deepEqual(await first.exited, { code: 0, signal: null }, first.stderr());
  // Not awaited: a socket whose far end is gone waits out its close handshake.
  first.client.close().catch(() => {});

  // The new copy reports in, waits for the old pid, then starts its backend on the same home.
  const newPid = await waitFor('the second start in the log', () => pidsStarted().find((p) => p !== oldPid));
  started.push(newPid);
  assert.doesNotMatch(logLines().join('\n'), /启动失败/);
  // It runs on with the backend open: it holds the home's lock, and the record the old copy
  // acknowledged is there.
  const lock = join(home, '.quorbel/backend.lock');
  await waitFor('the new copy to hold the home', () => spawnSync('flock', ['-n', lock, 'true']).status === 1);
  await sleep(1000);
  process.kill(newPid, 0);
  assert.doesNotMatch(logLines().join('\n'), /启动失败/);
  assert.match(readFileSync(join(home, '.quorbel/servers.qrb.toml'), 'utf8'), /name = "kept"/);
  // The instance the old copy ran starts again in the new one.
  const timeline = () => readFileSync(join(home, '.quorbel/timeline.jsonl'), 'utf8');
  await waitFor('the new copy to resume the instance', () => /已恢复上次运行的 1 个实例/.test(timeline()), { timeout: 15000 });
  process.kill(newPid, 'SIGKILL');
  await waitFor('the home to be free again', () => spawnSync('flock', ['-n', lock, 'true']).status === 0);
});
