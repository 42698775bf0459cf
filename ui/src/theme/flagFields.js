// Layout of the advanced flags editor: groups in display order, each field with its
// control kind, label and optional hint.
export const FLAG_GROUPS = [
  {
    title: '传输协议',
    fields: [
      { key: 'enable_encryption', type: 'switch', label: '启用加密' },
      {
        key: 'encryption_algorithm',
        type: 'select',
        label: '加密算法',
        options: [
          ['aes-gcm', 'aes-gcm'],
          ['aes-ccm', 'aes-ccm'],
          ['', '内核默认'],
        ],
      },
      {
        key: 'default_protocol',
        type: 'select',
        label: '默认连接协议',
        options: ['tcp', 'udp', 'wg', 'ws', 'quic'].map((p) => [p, p]),
      },
      { key: 'enable_kcp_proxy', type: 'switch', label: '启用 KCP 代理' },
      { key: 'disable_kcp_input', type: 'switch', label: '禁用 KCP 输入' },
      { key: 'enable_quic_proxy', type: 'switch', label: '启用 QUIC 代理' },
      { key: 'disable_quic_input', type: 'switch', label: '禁用 QUIC 输入' },
      { key: 'disable_relay_kcp', type: 'switch', label: '禁止转发 KCP' },
      { key: 'disable_relay_quic', type: 'switch', label: '禁止转发 QUIC' },
      { key: 'enable_relay_foreign_network_kcp', type: 'switch', label: '允许转发其他网络 KCP' },
      { key: 'enable_relay_foreign_network_quic', type: 'switch', label: '允许转发其他网络 QUIC' },
    ],
  },
  {
    title: 'P2P 连接',
    fields: [
      { key: 'p2p_only', type: 'switch', label: '仅 P2P' },
      { key: 'disable_p2p', type: 'switch', label: '禁用 P2P' },
      { key: 'need_p2p', type: 'switch', label: '需要 P2P' },
      { key: 'lazy_p2p', type: 'switch', label: '按需 P2P' },
      { key: 'disable_udp_hole_punching', type: 'switch', label: '禁用 UDP 打洞' },
      { key: 'disable_tcp_hole_punching', type: 'switch', label: '禁用 TCP 打洞' },
      { key: 'disable_upnp', type: 'switch', label: '禁用 UPnP' },
      { key: 'disable_sym_hole_punching', type: 'switch', label: '禁用对称 NAT 打洞' },
      { key: 'relay_all_peer_rpc', type: 'switch', label: '转发 RPC 包' },
      { key: 'bind_device', type: 'switch', label: '仅使用物理网卡', hint: '避免流量走错网卡' },
    ],
  },
  {
    title: '性能与系统',
    fields: [
      { key: 'multi_thread', type: 'switch', label: '启用多线程' },
      { key: 'use_smoltcp', type: 'switch', label: '使用用户态协议栈' },
      { key: 'no_tun', type: 'switch', label: '不创建 TUN' },
      { key: 'enable_ipv6', type: 'switch', label: '启用 IPv6' },
      { key: 'mtu', type: 'mtu', label: 'MTU' },
      { key: 'dev_name', type: 'text', label: 'TUN 设备名', placeholder: '留空则由实例 ID 生成（quorbel- 加 ID 末 8 位）' },
    ],
  },
  {
    title: '网络服务',
    fields: [
      { key: 'enable_exit_node', type: 'switch', label: '启用出口节点' },
      { key: 'proxy_forward_by_system', type: 'switch', label: '系统转发', hint: '子网代理禁用内置 NAT' },
      { key: 'accept_dns', type: 'switch', label: '启用魔法 DNS' },
      { key: 'enable_foreign_network_whitelist', type: 'switch', label: '启用网络白名单' },
      { key: 'foreign_network_whitelist', type: 'text', label: '网络白名单', placeholder: '多个网络用空格分开' },
    ],
  },
  {
    title: '安全模式',
    fields: [
      { key: 'secure_mode_enabled', type: 'switch', label: '启用安全模式', hint: '零信任 / Noise 握手' },
      {
        key: 'local_private_key',
        type: 'text',
        label: '节点私钥（Base64）',
        placeholder: '可选，留空使用随机密钥',
        mono: true,
        secret: true,
      },
    ],
  },
];

/**
 * The MTU an entry stands for: a whole number as a number, anything else as typed, so
 * the form can refuse it instead of putting a default in its place.
 */
export function parseMtu(entry) {
  const t = String(entry ?? '').trim();
  return /^\d{1,6}$/.test(t) ? Number(t) : String(entry ?? '');
}
