// Demo values that name the operating system and its tools, kept together so the
// demo shows the same platform the native backend reports.
export const DEMO_PLATFORM = 'linux';
export const DEMO_ARCH = 'x86_64';
/** The program's version, taken from the build at build time. */
export const APP_VERSION = __QUORBEL_VERSION__;
export const PUBLIC_PEER = 'tcp://public.easytier.cn:11010';
export const PRIVATE_PEER = 'tcp://192.168.1.20:11010';

export function remoteAssetName(version) {
  return `easytier-${DEMO_PLATFORM}-${DEMO_ARCH}-v${version}.zip`;
}

export function releaseDownloadUrl(version) {
  return `https://github.com/EasyTier/EasyTier/releases/download/v${version}/${remoteAssetName(version)}`;
}

export function releasePageUrl(version) {
  return `https://github.com/EasyTier/EasyTier/releases/tag/v${version}`;
}

/** One firewall script line for an enabled access rule (nftables, as the native side writes). */
export function firewallRuleLine(rule) {
  const chain = rule.direction === 'out' ? 'output' : 'input';
  const addr = rule.direction === 'out' ? 'daddr' : 'saddr';
  let line = `add rule inet quorbel_acl ${chain} ip ${addr} ${rule.remote_cidr}`;
  if (rule.protocol !== 'any') {
    line += ` meta l4proto ${rule.protocol}`;
    if (rule.local_port) line += ` ${rule.protocol} ${rule.direction === 'out' ? 'sport' : 'dport'} ${rule.local_port}`;
  }
  line += ` ${rule.action === 'block' ? 'drop' : 'accept'} comment "Quorbel ACL ${rule.id}"`;
  return line;
}
