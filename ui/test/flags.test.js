import { describe, expect, it } from 'vitest';
import {
  costKind,
  countChangedFlags,
  defaultAdvancedFlags,
  faultLabels,
  isEasySymmetricNat,
  isSymmetricNat,
  natTypeLabel,
} from '../src/theme/flags.js';
import { FLAG_GROUPS, parseMtu } from '../src/theme/flagFields.js';

// The backend's AdvancedFlags defaults, written out independently, in declaration order.
const BACKEND_DEFAULTS = `
latency_first=false private_mode=true enable_encryption=true encryption_algorithm="aes-gcm"
enable_kcp_proxy=false disable_kcp_input=false enable_quic_proxy=false disable_quic_input=false
disable_relay_kcp=false disable_relay_quic=false enable_relay_foreign_network_kcp=false
enable_relay_foreign_network_quic=false default_protocol="tcp" p2p_only=false disable_p2p=false
need_p2p=false lazy_p2p=false disable_udp_hole_punching=false disable_tcp_hole_punching=false
disable_upnp=false disable_sym_hole_punching=false relay_all_peer_rpc=false bind_device=true
multi_thread=true use_smoltcp=false no_tun=false enable_ipv6=true mtu=1380 dev_name=""
enable_exit_node=false proxy_forward_by_system=false accept_dns=false
enable_foreign_network_whitelist=false foreign_network_whitelist="" secure_mode_enabled=false
local_private_key=""`
  .trim()
  .split(/\s+/)
  .map((pair) => {
    const [k, v] = pair.split('=');
    return [k, JSON.parse(v)];
  });

const ERROR_KINDS = [
  'kernel_missing', 'kernel_not_executable', 'kernel_probe_failed', 'kernel_checksum_mismatch',
  'kernel_unsupported', 'kernel_download_failed', 'launch_failed', 'port_conflict', 'crash_loop',
  'subnet_conflict', 'config_invalid', 'secret_unavailable', 'rpc_unreachable', 'permission_required',
  'tun_driver_missing', 'tun_name_in_use',
];

describe('advanced flags', () => {
  it('has the backend keys, order and defaults', () => {
    expect(BACKEND_DEFAULTS).toHaveLength(36);
    expect(Object.entries(defaultAdvancedFlags())).toEqual(BACKEND_DEFAULTS);
  });

  it('gives a fresh record on every call', () => {
    const a = defaultAdvancedFlags();
    a.mtu = 9000;
    a.dev_name = 'x';
    expect(defaultAdvancedFlags().mtu).toBe(1380);
    expect(countChangedFlags(a)).toBe(2);
    expect(countChangedFlags(defaultAdvancedFlags())).toBe(0);
  });

  it('offers every flag but latency_first and private_mode exactly once, in the editor order', () => {
    const keys = FLAG_GROUPS.flatMap((g) => g.fields.map((f) => f.key));
    expect(FLAG_GROUPS.map((g) => g.title)).toEqual(['传输协议', 'P2P 连接', '性能与系统', '网络服务', '安全模式']);
    expect(new Set(keys).size).toBe(keys.length);
    expect(keys.sort()).toEqual(
      BACKEND_DEFAULTS.map(([k]) => k)
        .filter((k) => k !== 'latency_first' && k !== 'private_mode')
        .sort(),
    );
    expect(FLAG_GROUPS[0].fields.slice(0, 3).map((f) => f.label)).toEqual(['启用加密', '加密算法', '默认连接协议']);
    const algo = FLAG_GROUPS[0].fields[1].options;
    expect(algo).toContainEqual(['', '内核默认']);
  });

  it.each([
    ['9000', 9000],
    ['', ''],
    ['0', 0],
    ['70000', 70000],
    ['abc', 'abc'],
    ['-5', '-5'],
    ['576', 576],
  ])('MTU entry %j gives %s', (entry, want) => expect(parseMtu(entry)).toBe(want));
});

describe('label tables', () => {
  it('labels every error kind', () => {
    expect(Object.keys(faultLabels)).toEqual(ERROR_KINDS);
    expect(faultLabels.port_conflict).toBe('端口被占用');
  });

  it.each([
    ['symmetric', '对称型', true, false],
    ['sym_udp_firewall', '对称 + UDP 防火墙', true, false],
    ['symmetric_easy_inc', '对称（易增量）', false, true],
    ['symmetric_easy_dec', '对称（易减量）', false, true],
    ['full_cone', '全锥型', false, false],
    [{ other: 'abc' }, '未识别(abc)', false, false],
    ['unknown', '未知', false, false],
    [undefined, '未知', false, false],
    ['', '未知', false, false],
    ['toString', '未知', false, false],
  ])('NAT %j: %s', (nat, label, sym, easy) => {
    expect(natTypeLabel(nat)).toBe(label);
    expect(isSymmetricNat(nat)).toBe(sym);
    expect(isEasySymmetricNat(nat)).toBe(easy);
  });

  it.each([
    ['p2p', 'p2p'],
    ['relay', 'relay'],
    ['local', 'local'],
    ['', 'unknown'],
    [{ unknown: 'weird' }, 'unknown'],
    [null, 'unknown'],
  ])('costKind(%j) = %s', (cost, want) => expect(costKind(cost)).toBe(want));
});
