// Kernel tuning flags and the label tables for faults, NAT types and route costs.
// The keys, their order and defaults match the backend's AdvancedFlags.

/** [key, default] in the backend's order. */
export const ADVANCED_FLAG_DEFAULTS = [
  ['latency_first', false],
  ['private_mode', true],
  ['enable_encryption', true],
  ['encryption_algorithm', 'aes-gcm'],
  ['enable_kcp_proxy', false],
  ['disable_kcp_input', false],
  ['enable_quic_proxy', false],
  ['disable_quic_input', false],
  ['disable_relay_kcp', false],
  ['disable_relay_quic', false],
  ['enable_relay_foreign_network_kcp', false],
  ['enable_relay_foreign_network_quic', false],
  ['default_protocol', 'tcp'],
  ['p2p_only', false],
  ['disable_p2p', false],
  ['need_p2p', false],
  ['lazy_p2p', false],
  ['disable_udp_hole_punching', false],
  ['disable_tcp_hole_punching', false],
  ['disable_upnp', false],
  ['disable_sym_hole_punching', false],
  ['relay_all_peer_rpc', false],
  ['bind_device', true],
  ['multi_thread', true],
  ['use_smoltcp', false],
  ['no_tun', false],
  ['enable_ipv6', true],
  ['mtu', 1380],
  ['dev_name', ''],
  ['enable_exit_node', false],
  ['proxy_forward_by_system', false],
  ['accept_dns', false],
  ['enable_foreign_network_whitelist', false],
  ['foreign_network_whitelist', ''],
  ['secure_mode_enabled', false],
  ['local_private_key', ''],
];

export const DEFAULT_MTU = 1380;

/** A fresh flag record with the defaults; callers may change it. */
export function defaultAdvancedFlags() {
  return Object.fromEntries(ADVANCED_FLAG_DEFAULTS);
}

/** How many flags differ from the defaults (strict equality per key). */
export function countChangedFlags(flags) {
  const defaults = defaultAdvancedFlags();
  return Object.keys(defaults).filter((k) => (flags ?? {})[k] !== defaults[k]).length;
}

export const faultLabels = {
  kernel_missing: '缺少内核',
  kernel_not_executable: '内核不可执行',
  kernel_probe_failed: '内核探测失败',
  kernel_checksum_mismatch: '内核校验不通过',
  kernel_unsupported: '内核版本不支持',
  kernel_download_failed: '内核下载失败',
  launch_failed: '拉起内核失败',
  port_conflict: '端口被占用',
  crash_loop: '反复崩溃',
  subnet_conflict: '虚拟 IP 冲突',
  config_invalid: '配置不合法',
  secret_unavailable: '密钥不可用',
  rpc_unreachable: '控制面失联',
  permission_required: '需要管理员权限',
  tun_driver_missing: '缺少 TUN 驱动',
  tun_name_in_use: 'TUN 设备名被占用',
};

/** The fault kind behind each error code of the catalogue. */
export const FAULT_KIND_CODES = {
  kernel_missing: 'E1001',
  kernel_not_executable: 'E1002',
  kernel_probe_failed: 'E1003',
  kernel_checksum_mismatch: 'E1004',
  kernel_unsupported: 'E1005',
  kernel_download_failed: 'E1006',
  launch_failed: 'E2001',
  port_conflict: 'E2002',
  crash_loop: 'E2003',
  subnet_conflict: 'E2004',
  config_invalid: 'E3001',
  secret_unavailable: 'E3002',
  rpc_unreachable: 'E4001',
  permission_required: 'E5001',
  tun_driver_missing: 'E5002',
  tun_name_in_use: 'E5003',
};

const KIND_OF_CODE = Object.fromEntries(Object.entries(FAULT_KIND_CODES).map(([kind, code]) => [code, kind]));

/** The fault kind an error code stands for ("E1001" → "kernel_missing"), else null. */
export function faultKindOfCode(code) {
  return typeof code === 'string' && Object.hasOwn(KIND_OF_CODE, code) ? KIND_OF_CODE[code] : null;
}

const NAT_LABELS = {
  open_internet: '公网直连',
  no_pat: '无 NAT',
  full_cone: '全锥型',
  restricted: '受限锥型',
  port_restricted: '端口受限锥型',
  symmetric: '对称型',
  sym_udp_firewall: '对称 + UDP 防火墙',
  symmetric_easy_inc: '对称（易增量）',
  symmetric_easy_dec: '对称（易减量）',
};

/** Label of a NatType: a wire name or the object form {other: text}. */
export function natTypeLabel(nat) {
  if (typeof nat === 'string') return Object.hasOwn(NAT_LABELS, nat) ? NAT_LABELS[nat] : '未知';
  if (nat && typeof nat === 'object' && 'other' in nat) return `未识别(${nat.other ?? ''})`;
  return '未知';
}

export function isSymmetricNat(nat) {
  return nat === 'symmetric' || nat === 'sym_udp_firewall';
}

export function isEasySymmetricNat(nat) {
  return nat === 'symmetric_easy_inc' || nat === 'symmetric_easy_dec';
}

/** The kind of a RouteCost: the text itself, or "unknown" for the object form and empty texts. */
export function costKind(cost) {
  return typeof cost === 'string' && cost !== '' ? cost : 'unknown';
}
