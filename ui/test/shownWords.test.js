import { describe, expect, it } from 'vitest';
import { eventSourceName } from '../src/theme/events.js';
import { nextHopText } from '../src/theme/routes.js';
import { channelName, originName } from '../src/theme/kernelNames.js';

describe('the kernel and the backend write words the page shows in Chinese', () => {
  it.each([
    [{ next_hop_hostname: 'DIRECT' }, '直连'],
    [{ next_hop_ipv4: 'DIRECT' }, '直连'],
    [{ next_hop_hostname: '', next_hop_ipv4: 'local' }, '本机'],
    [{ next_hop_hostname: 'nas', next_hop_ipv4: '10.0.0.2' }, 'nas'],
    [{ next_hop_ipv4: '10.0.0.2' }, '10.0.0.2'],
    [{}, '直连'],
  ])('next hop of %o is %s', (route, shown) => {
    expect(nextHopText(route)).toBe(shown);
  });

  it.each([
    [{ instance_name: 'system' }, '系统'],
    [{ instance_name: '' }, '系统'],
    [{}, '系统'],
    [{ instance_id: 'a', instance_name: 'system' }, 'system'],
    [{ instance_id: 'a', instance_name: 'home-hub' }, 'home-hub'],
  ])('event source of %o is %s', (entry, shown) => {
    expect(eventSourceName(entry)).toBe(shown);
  });

  it('channel and origin names', () => {
    expect(['stable', 'prerelease', 'local', 'nightly'].map(channelName)).toEqual(['稳定版', '预发布', '本地', 'nightly']);
    expect(['bundled', 'downloaded', 'local'].map(originName)).toEqual(['随包', '下载', '本地']);
  });
});
