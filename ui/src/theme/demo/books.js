// Demo commands on the address book, services, access rules, members, networks and settings.
import { newId, utcMillis } from './env.js';
import { bookError } from './failures.js';
import { firewallRuleLine } from './platform.js';

const trim = (v) => (v === undefined || v === null ? '' : String(v).trim());

/** Sorts a book by name (locale-aware), ties by id. */
export function sortBook(book) {
  book.sort((a, b) => a.name.localeCompare(b.name, 'zh-CN') || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function portLabel(protocol, port) {
  if (protocol === 'any') return 'any';
  return `${protocol}/${port ?? '*'}`;
}

export function firewallScript(rules) {
  return rules.filter((r) => r.enabled).map(firewallRuleLine).join('\n');
}

export function serviceCopyText(s) {
  switch (s.kind) {
    case 'http':
      return `http://${s.address}`;
    case 'https':
      return `https://${s.address}`;
    case 'smb':
      return `\\\\${s.host}`;
    case 'ssh':
      return s.username ? `ssh -p ${s.port} ${s.username}@${s.host}` : `ssh -p ${s.port} ${s.host}`;
    default:
      return s.address;
  }
}

function serviceAddress(host, port) {
  return port === 0 ? host : `${host}:${port}`;
}

export function listNetworks(instances, notes) {
  const groups = new Map();
  for (const inst of instances) {
    const key = trim(inst.network_name);
    if (!groups.has(key)) groups.set(key, { ids: [], running: 0 });
    const g = groups.get(key);
    g.ids.push(inst.id);
    if (inst.status.state === 'running') g.running += 1;
  }
  return [...groups.keys()]
    .sort((a, b) => a.localeCompare(b, 'zh-CN'))
    .map((key) => {
      const g = groups.get(key);
      const note = notes.get(key);
      return {
        key,
        name: key === '' ? '未命名网络' : key,
        instance_ids: g.ids,
        total: g.ids.length,
        running: g.running,
        note: note ? note.note : '',
        cidr: note ? note.cidr : null,
      };
    });
}

/** The book and settings commands over `books`, with `page` for instance names. */
export function bookCommands(books, page, env) {
  const now = () => utcMillis(env.now());
  const findInstance = (id) => page.instances.find((i) => i.id === id);
  const settingsView = () => {
    const def = page.kernels.find((k) => k.is_default);
    return { ...books.settings, default_kernel_version: def ? def.version : '2.6.4' };
  };
  const findIn = (book, id, missing) => {
    const item = book.find((x) => x.id === id);
    if (!item) throw bookError(missing);
    return item;
  };
  // Every book has one shape: unique names, an id and both stamps on new records, lists kept
  // sorted, and each change answered with the whole list.
  const ensureFreeName = (key, id, name, taken) => {
    if (books[key].some((r) => r.id !== id && r.name === name)) throw bookError(taken);
  };
  const addTo = (key, prefix, fields) => {
    const at = now();
    books[key].push({ id: newId(prefix, env.random), ...fields, created_at: at, updated_at: at });
    sortBook(books[key]);
    return books[key];
  };
  const updateIn = (key, record, fields) => {
    Object.assign(record, fields, { updated_at: now() });
    sortBook(books[key]);
    return books[key];
  };
  const removeFrom = (key, id, missing) => {
    findIn(books[key], id, missing);
    books[key] = books[key].filter((r) => r.id !== id);
    return books[key];
  };

  return {
    get_settings: () => settingsView(),
    update_settings: ({ input = {} }) => {
      const s = books.settings;
      if (input.autoStart !== undefined) s.auto_start = input.autoStart;
      if (input.resumeOnLaunch !== undefined) s.resume_on_launch = input.resumeOnLaunch;
      if (input.logRetainDays !== undefined) s.log_retain_days = Math.max(1, input.logRetainDays);
      return settingsView();
    },

    list_networks: () => listNetworks(page.instances, books.networkNotes),
    upsert_network: ({ input = {} }) => {
      const cidr = trim(input.cidr);
      books.networkNotes.set(trim(input.name), { note: trim(input.note), cidr: cidr === '' ? null : cidr });
      return listNetworks(page.instances, books.networkNotes);
    },

    list_servers: () => books.servers,
    add_server: ({ input = {} }) => {
      const name = trim(input.name);
      const addr = trim(input.addr);
      if (name === '') throw bookError('B0001: 服务器名不能为空');
      if (!addr.includes('://')) throw bookError('B0001: 地址要写成 tcp://主机:端口');
      ensureFreeName('servers', undefined, name, 'B0001: 同名服务器已存在');
      return addTo('servers', 'srv-', { name, addr, note: trim(input.note) });
    },
    update_server: ({ serverId, input = {} }) => {
      const server = findIn(books.servers, serverId, 'B0001: 服务器不存在');
      const name = trim(input.name);
      ensureFreeName('servers', serverId, name, 'B0001: 同名服务器已存在');
      return updateIn('servers', server, { name, addr: trim(input.addr), note: trim(input.note) });
    },
    remove_server: ({ serverId }) => removeFrom('servers', serverId, 'B0001: 服务器不存在'),

    list_services: () => books.services,
    add_service: ({ input = {} }) => {
      const name = trim(input.name);
      const host = trim(input.host);
      if (name === '') throw bookError('B0001: 服务名不能为空');
      if (host === '') throw bookError('B0001: 主机不能为空');
      ensureFreeName('services', undefined, name, 'B0001: 同名服务已存在');
      const inst = findInstance(input.instanceId);
      const port = typeof input.port === 'number' ? input.port : 0;
      return addTo('services', 'svc-', {
        name,
        kind: input.kind || 'http',
        instance_id: input.instanceId || '',
        instance_name: inst ? inst.name : '',
        instance_running: Boolean(inst && inst.status.state === 'running'),
        host,
        port,
        username: trim(input.username),
        note: trim(input.note),
        address: serviceAddress(host, port),
      });
    },
    update_service: ({ serviceId, input = {} }) => {
      const svc = findIn(books.services, serviceId, 'B0001: 服务不存在');
      const name = trim(input.name);
      ensureFreeName('services', serviceId, name, 'B0001: 同名服务已存在');
      const instanceId = input.instanceId !== undefined ? input.instanceId : svc.instance_id;
      const inst = findInstance(instanceId);
      const host = trim(input.host);
      const port = typeof input.port === 'number' ? input.port : 0;
      return updateIn('services', svc, {
        name,
        kind: input.kind !== undefined ? input.kind : svc.kind,
        instance_id: instanceId,
        instance_name: inst ? inst.name : '',
        instance_running: Boolean(inst && inst.status.state === 'running'),
        host,
        port,
        username: trim(input.username),
        note: trim(input.note),
        address: serviceAddress(host, port),
      });
    },
    remove_service: ({ serviceId }) => removeFrom('services', serviceId, 'B0001: 服务不存在'),
    open_service: ({ serviceId }) => `DEMO：不会真的打开 ${findIn(books.services, serviceId, 'B0001: 服务不存在').address}`,
    service_copy_text: ({ serviceId }) => serviceCopyText(findIn(books.services, serviceId, 'B0001: 服务不存在')),

    list_acl_rules: () => books.acl,
    upsert_acl_rule: ({ ruleId, input = {} }) => {
      const name = trim(input.name);
      if (name === '') throw bookError('B1005: 规则名不能为空');
      ensureFreeName('acl', ruleId, name, 'B1005: 同名规则已存在');
      const existing = ruleId !== undefined ? findIn(books.acl, ruleId, 'B1005: 规则不存在') : null;
      const protocol = input.protocol || 'tcp';
      const localPort = protocol === 'any' ? null : input.localPort || null;
      if (existing) {
        return updateIn('acl', existing, {
          name,
          enabled: input.enabled !== undefined ? input.enabled : existing.enabled,
          action: input.action !== undefined ? input.action : existing.action,
          direction: input.direction !== undefined ? input.direction : existing.direction,
          protocol,
          local_port: localPort,
          remote_cidr: input.remoteCidr !== undefined ? trim(input.remoteCidr) : existing.remote_cidr,
          note: trim(input.note),
          port_label: portLabel(protocol, localPort),
        });
      }
      return addTo('acl', 'acl-', {
        name,
        enabled: input.enabled !== undefined ? input.enabled : true,
        action: input.action || 'allow',
        direction: input.direction || 'in',
        protocol,
        local_port: localPort,
        remote_cidr: trim(input.remoteCidr),
        note: trim(input.note),
        port_label: portLabel(protocol, localPort),
      });
    },
    remove_acl_rule: ({ ruleId }) => removeFrom('acl', ruleId, 'B1005: 规则不存在'),
    preview_acl: () => firewallScript(books.acl),
    apply_acl: () => ({ applied: books.acl.filter((r) => r.enabled).length, script: firewallScript(books.acl) }),

    list_members: () => books.members,
    upsert_member: ({ memberId, input = {} }) => {
      const name = trim(input.name);
      if (name === '') throw bookError('B1005: 成员名不能为空');
      ensureFreeName('members', memberId, name, 'B1005: 同名成员已存在');
      const existing = memberId !== undefined ? findIn(books.members, memberId, 'B1005: 成员不存在') : null;
      const instanceId = input.instanceId === undefined ? null : input.instanceId;
      const inst = findInstance(instanceId);
      if (existing) {
        return updateIn('members', existing, {
          name,
          role: input.role || existing.role,
          instance_id: instanceId,
          instance_name: inst ? inst.name : '',
          note: trim(input.note),
        });
      }
      return addTo('members', 'mem-', {
        name,
        role: input.role || 'member',
        instance_id: instanceId,
        instance_name: inst ? inst.name : '',
        note: trim(input.note),
        last_invited_at: null,
      });
    },
    remove_member: ({ memberId }) => removeFrom('members', memberId, 'B1005: 成员不存在'),
    invite_member: ({ memberId, instanceId, includeSecret }) => {
      const m = findIn(books.members, memberId, 'B1005: 成员不存在');
      const inst = findInstance(instanceId);
      Object.assign(m, { instance_id: instanceId ?? '', instance_name: inst ? inst.name : '', last_invited_at: now() });
      return { link: `qrb://demo-invite-${m.id}`, includes_secret: Boolean(includeSecret), members: books.members };
    },
  };
}
