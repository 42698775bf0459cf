// The Chinese names of a kernel's release channel and origin, for both kernel centers.

export const CHANNEL_NAMES = { stable: '稳定版', prerelease: '预发布', local: '本地' };
export const ORIGIN_NAMES = { bundled: '随包', downloaded: '下载', local: '本地' };

const named = (names, value) => (Object.hasOwn(names, value) ? names[value] : String(value ?? ''));

export const channelName = (channel) => named(CHANNEL_NAMES, channel);
export const originName = (origin) => named(ORIGIN_NAMES, origin);
