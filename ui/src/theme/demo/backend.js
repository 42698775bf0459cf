// The in-page backend used outside the application window: the same commands and
// events as the native backend, answered from demo data kept in memory.
import { defaultEnv } from './env.js';
import { codedError } from './failures.js';
import { createBooks, createPageData } from './seed.js';
import { bookCommands } from './books.js';
import { instanceCommands } from './instances.js';
import { createDownloadPlay, kernelCommands } from './kernels.js';
import { tickSeries } from './live.js';
import { APP_VERSION, DEMO_PLATFORM } from './platform.js';

export const TICK_MS = 1000;

// Instances, kernels and the live series belong to the page, not to one handle.
let pageData = null;
function sharedPageData() {
  if (!pageData) pageData = createPageData(defaultEnv);
  return pageData;
}
sharedPageData();

function shellCommands(page) {
  const nothing = () => null;
  return {
    system_info: () => ({
      app_version: APP_VERSION,
      platform: DEMO_PLATFORM,
      base_dir: '~/.quorbel',
      elevated: false,
      secret_strength: 'os_protected',
      default_kernel_version: '2.6.4',
      recommended_kernel_version: '2.7.1',
      kernel_download_enabled: false,
      instance_count: page.instances.length,
      running_count: page.instances.filter((i) => i.status.state === 'running').length,
    }),
    listener_defaults: () => ({ tcp: 11010, udp: 11010, wg: 0, ws: false }),
    export_diagnostics: () => ({ path: '~/.quorbel/diagnostics/quorbel-diag-demo.zip', files: 14, bytes: 48213 }),
    purge_events: () => ({ removed: 0, kept: 0 }),
    open_diagnostics_dir: nothing,
    open_logs_dir: nothing,
    open_releases_page: nothing,
    restart_elevated: nothing,
    hide_main_window: nothing,
    quit_and_stop_all: nothing,
  };
}

/**
 * Makes a demo handle. Tests pass their own page data and environment; the page
 * uses the data made when this module loaded.
 */
export function createDemoBackend({ page = sharedPageData(), env = defaultEnv } = {}) {
  const books = createBooks();
  const handlers = new Set();
  let ticker = null;
  let progressHandler = null;

  const play = createDownloadPlay(env, (progress) => {
    if (progressHandler) progressHandler(progress);
  });

  const commands = {
    ...shellCommands(page),
    ...bookCommands(books, page, env),
    ...instanceCommands(page, env),
    ...kernelCommands(page, env, play),
  };

  const tick = () => {
    const events = tickSeries(page, env);
    for (const handler of [...handlers]) for (const event of events) handler(structuredClone(event));
  };

  return {
    demo: true,
    call(command, args) {
      return new Promise((resolve, reject) => {
        const run = Object.hasOwn(commands, command) ? commands[command] : null;
        if (!run) {
          reject(codedError('B1006', `未知命令 ${command}`));
          return;
        }
        try {
          const result = run(args && typeof args === 'object' ? args : {});
          resolve(result === undefined ? null : structuredClone(result));
        } catch (err) {
          reject(err);
        }
      });
    },
    async listen(handler) {
      handlers.add(handler);
      if (ticker === null) ticker = env.setInterval(tick, TICK_MS);
      return () => {
        handlers.delete(handler);
        if (handlers.size === 0 && ticker !== null) {
          env.clearInterval(ticker);
          ticker = null;
        }
      };
    },
    async onCloseAsk() {
      return () => {};
    },
    async onKernelProgress(handler) {
      progressHandler = handler;
      return () => {
        if (progressHandler === handler) progressHandler = null;
      };
    },
  };
}
