// Small helpers to drive the program's page over plain CDP (Qt WebEngine's DevTools endpoint).
import { createRequire } from 'node:module';
import { setTimeout as sleep } from 'node:timers/promises';
import net from 'node:net';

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
