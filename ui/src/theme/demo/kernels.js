// Demo commands on kernels, with the staged download that plays progress events.
import { DAY, utcSeconds } from './env.js';
import { codedError } from './failures.js';
import { DEMO_ARCH, DEMO_PLATFORM, releaseDownloadUrl, releasePageUrl, remoteAssetName } from './platform.js';

export const DOWNLOAD_TOTAL = 33128448;
export const DOWNLOAD_STEP_MS = 180;
export const DOWNLOAD_STEPS = 14;
export const IMPORT_DELAY_MS = 350;

const REMOTE = [
  { version: '2.7.1', channel: 'prerelease', asset_size: 33128448, days: 24 },
  { version: '2.6.4', channel: 'stable', asset_size: 32657720, days: 212 },
];

function replaceOrAppend(list, record) {
  const i = list.findIndex((k) => k.version === record.version);
  if (i >= 0) list[i] = record;
  else list.push(record);
}

/** The progress play of a download: `emit` gets each progress event. */
export function createDownloadPlay(env, emit) {
  let timer = null;
  const stop = () => {
    if (timer !== null) env.clearInterval(timer);
    timer = null;
  };
  const start = () => {
    stop();
    let steps = 0;
    timer = env.setInterval(() => {
      steps += 1;
      // Each step adds a fourteenth of the total; counting steps keeps the last one exact.
      const amount = (DOWNLOAD_TOTAL * steps) / DOWNLOAD_STEPS;
      if (amount < DOWNLOAD_TOTAL) {
        emit({ stage: '下载中…', downloaded: Math.floor(amount), total: DOWNLOAD_TOTAL, percent: (amount / DOWNLOAD_TOTAL) * 100 });
        return;
      }
      stop();
      const done = (stage) => ({ stage, downloaded: DOWNLOAD_TOTAL, total: DOWNLOAD_TOTAL, percent: 100 });
      emit(done('解压中…'));
      env.setTimeout(() => emit(done('导入中…')), IMPORT_DELAY_MS);
    }, DOWNLOAD_STEP_MS);
  };
  return { start, stop };
}

export function kernelCommands(page, env, play) {
  const nowText = () => utcSeconds(env.now());
  const installed = (version) => {
    const k = page.kernels.find((x) => x.version === version);
    if (!k) throw codedError('E1001', `内核 ${version} 未安装`);
    return k;
  };

  return {
    list_kernels: () => page.kernels,
    import_kernel: ({ input = {} }) => {
      const version = input.version || '0.0.0';
      // The native backend's refusals of what the user typed: a version already there, a path that cannot be a file.
      if (page.kernels.some((k) => k.version === version))
        throw { code: 'B1005', message: `内核 ${version} 已安装`, hint: `先在内核中心卸载已安装的 ${version}，再导入这个版本` };
      const notAFile = [input.corePath, input.cliPath].find((p) => !String(p ?? '').startsWith('/'));
      if (notAFile !== undefined)
        throw {
          code: 'B1005',
          message: '找不到要导入的内核程序',
          hint: `检查路径：${notAFile ?? ''} 不存在或不是普通文件，填写 easytier-core / easytier-cli 的完整路径`,
        };
      const record = {
        version,
        channel: 'local',
        origin: 'local',
        os: DEMO_PLATFORM,
        arch: DEMO_ARCH,
        installed_at: nowText(),
        is_stable: false,
        modified: false,
        capability_count: 0,
        capabilities: [],
        limits: [],
        core_path: input.corePath || '',
        cli_path: input.cliPath || '',
        used_by: [],
        is_default: false,
      };
      page.kernels.push(record);
      return record;
    },
    verify_kernel: ({ version }) => ({
      version,
      ok: true,
      core_ok: true,
      cli_ok: true,
      expected_core: '',
      actual_core: '',
      expected_cli: '',
      actual_cli: '',
    }),
    probe_kernel: ({ version = '2.6.4' }) => {
      if (page.kernels.length === 0) throw codedError('B1004', `内核 ${version} 不存在`);
      return page.kernels.find((k) => k.version === version) ?? page.kernels[0];
    },
    list_remote_kernels: () =>
      REMOTE.map((r) => ({
        version: r.version,
        channel: r.channel,
        tag: `v${r.version}`,
        published_at: utcSeconds(page.load - r.days * DAY),
        asset_name: remoteAssetName(r.version),
        asset_size: r.asset_size,
        download_url: releaseDownloadUrl(r.version),
        html_url: releasePageUrl(r.version),
        installed: page.kernels.some((k) => k.version === r.version),
      })),
    download_kernel: ({ input = {} }) => {
      const version = input.version;
      if (!REMOTE.some((r) => r.version === version)) throw codedError('E1001', `版本 ${version} 不在远端目录里`);
      const pre = version === '2.7.1';
      const dir = `~/.quorbel/kernels/easytier-${version}/`;
      const record = {
        version,
        channel: pre ? 'prerelease' : 'stable',
        origin: 'downloaded',
        os: DEMO_PLATFORM,
        arch: DEMO_ARCH,
        installed_at: nowText(),
        is_stable: !pre,
        modified: false,
        capability_count: 80,
        capabilities: ['rpc-portal-whitelist', 'disable-env-parsing'],
        limits: ['no-checksum-vs-upstream'],
        core_path: `${dir}core`,
        cli_path: `${dir}cli`,
        used_by: [],
        is_default: false,
      };
      replaceOrAppend(page.kernels, record);
      play.start();
      return record;
    },
    set_default_kernel: ({ version }) => {
      const k = installed(version);
      for (const other of page.kernels) other.is_default = other === k;
      return { default_kernel_version: version };
    },
    uninstall_kernel: ({ version }) => {
      const k = installed(version);
      if (k.origin === 'bundled') throw codedError('E3001', '随包内核不可卸载');
      if (k.is_default) throw codedError('E3001', `内核 ${version} 是默认内核，先切换默认`);
      if (k.used_by && k.used_by.length > 0) throw codedError('E3001', `被实例占用：${k.used_by.join('、')}`);
      page.kernels = page.kernels.filter((x) => x !== k);
      return page.kernels;
    },
  };
}
