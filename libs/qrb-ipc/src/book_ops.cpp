/*
 * Serves the saved books of servers, services, members and networks, and turns store errors into
 * messages about the field at fault. A change takes the backend lock, checks for a blank name
 * where one is given, edits the store and answers with the freshly loaded list. The view builders
 * expect the caller to hold that lock already and join the profiles with instance names and
 * running states. Networks differ: their list is grouped from the instance configurations, and the
 * saved book adds only notes and address ranges.
 */
#include "qrb/ipc/book_ops.hpp"

#include <algorithm>
#include <map>

#include "field_errors.hpp"
#include "qrb/config/network_book.hpp"
#include "qrb/config/server_book.hpp"
#include "qrb/config/store_error_api.hpp"
#include "qrb/config/text.hpp"
#include "qrb/instance/manager_error.hpp"
#include "qrb/ipc/instance_ops.hpp"

namespace qrb::ipc {
namespace {

using config::ApiError;
using config::StoreError;

constexpr std::string_view kB1005 = "B1005";

// Maps a store error to the message and hint of the field it concerns. The field names must match
// those the store reports, and the last row is the general message for the whole profile.
ApiError server_error(const StoreError& e) {
  return field_error(e, {{"server.name", "服务器名不能为空、不能带首尾空格，最长 64 个字符",
                          "重名也会被拦：起个和现有条目不一样的名字"},
                         {"server.addr", "地址格式不对，要写成 tcp://主机:端口 这样的形式",
                          "协议支持 tcp / udp / wg / ws / wss，看内核的 peers 规则"},
                         {"server.note", "备注最多 200 字", "删掉一些再保存"},
                         {"", "服务器档案不合法", "检查名字与地址后重试"}});
}

ApiError service_error(const StoreError& e) {
  return field_error(
      e,
      {{"service.name", "服务名不能为空、不能带首尾空格，最长 64 个字符",
        "重名也会被拦：起个和现有条目不一样的名字"},
       {"service.host", "主机只填虚拟 IP 或主机名", "不要带 http://、端口或斜杠，端口写在单独的「端口」框里"},
       {"service.port", "端口要在 1–65535 之间", "HTTP 80、HTTPS 443、RDP 3389、SSH 22"},
       {"service.username", "登录名只能用字母、数字、点、下划线和连字符", "SSH / RDP 用；不需要登录名就留空"},
       {"service.instance_id", "要先选一个实例", "服务通过这个实例进入虚拟网；实例删了也能先保存，但打不开"},
       {"service.note", "备注最多 200 字", "删掉一些再保存"},
       {"", "服务档案不合法", "检查名称、主机与端口后重试"}});
}

ApiError member_error(const StoreError& e) {
  return field_error(e, {{"member.name", "成员名不能为空、不能重复，最长 64 个字符",
                          "写个能认出来的名字，例如「小李的笔记本」"},
                         {"member.note", "备注最多 200 字", "删掉一些再保存"},
                         {"", "成员档案不合法", "检查名字与角色后重试"}});
}

ApiError network_error(const StoreError& e) {
  return field_error(e, {{"network.name", "网络名不能为空、不能带首尾空格或换行，最长 64 个字符",
                          "网络名要与实例里的「网络名」完全一致"},
                         {"network.cidr", "网段格式不对，要写成网络地址，例如 10.126.126.0/24",
                          "主机位必须为 0；不确定就留空"},
                         {"network.note", "备注最多 200 字", "删掉一些再保存"},
                         {"", "网络档案不合法", "检查备注与网段后重试"}});
}

// Returns an error for a blank name and nullopt for a usable one, so callers can test and return
// in one step. Other name rules, such as length and duplicates, are left to the store.
std::optional<ApiError> blank_name(std::string_view name, std::string_view message, std::string_view hint) {
  if (!config::is_blank(name)) return std::nullopt;
  return ApiError::make(kB1005, message, hint);
}

std::optional<ApiError> blank_server_name(std::string_view n) {
  return blank_name(n, "服务器名不能为空", "起个能认出来的名字，例如「公共节点」");
}
std::optional<ApiError> blank_service_name(std::string_view n) {
  return blank_name(n, "服务名不能为空", "起个能认出来的名字，例如「NAS 管理页」");
}

// Instance id → name, and whether the kernel of each runs, read once per list.
struct InstanceIndex {
  std::vector<config::InstanceConfig> configs;
  // Gives an empty name both when no instance is linked and when the linked one no longer exists,
  // so a profile outlives its instance without failing the list.
  std::string name_of(const std::optional<std::string>& id) const {
    if (!id) return {};
    for (const auto& c : configs)
      if (c.id == *id) return c.name;
    return {};
  }
};

// One unreadable result from the manager fails the whole index, and with it the list being built.
OpResult<InstanceIndex> instance_index(BackendState& s) {
  auto all = s.manager->load_instance_configs();
  if (!all) return fail(instance::instance_error_to_api(std::move(all).error()));
  return InstanceIndex{std::move(all).value()};
}

// A status that cannot be loaded counts as not running, so it does not fail the list. Only the
// Running state counts; an instance that is still starting gives false.
bool instance_running(BackendState& s, std::string_view id) {
  auto st = s.manager->load_instance_status(id);
  return st && st->state == instance::InstanceState::Running;
}

}  // namespace

// ---- servers ----

OpResult<std::vector<ServerView>> server_views(BackendState& s) {
  // A book that cannot be read is answered as the error it is, as for the other books.
  auto servers = s.store.load_servers();
  if (!servers) return fail(config::store_error_to_api(servers.error()));
  std::vector<ServerView> out;
  out.reserve(servers->size());
  // The view is created in place and then filled by moving the profile's fields into it, so the
  // loaded profiles must not be used afterwards.
  for (auto& p : *servers) config::move_declared_fields(std::move(p), out.emplace_back());
  return out;
}

OpResult<std::vector<ServerView>> list_servers(SharedBackend& backend) {
  auto s = backend.lock();
  return server_views(*s);
}

// The lock is held from the check to the reload, so no other change can slip between this edit and
// the list it returns.
OpResult<std::vector<ServerView>> add_server(SharedBackend& backend, const AddServerInput& input) {
  auto s = backend.lock();
  // Checked before the store is touched, so a blank name gets its own message and changes nothing.
  if (auto e = blank_server_name(input.name)) return fail(std::move(*e));
  auto r = s->store.add_server(input.name, input.addr, input.note);
  if (!r) return fail(server_error(r.error()));
  // Loaded again from the store instead of patched in memory, so the caller sees what was really
  // saved.
  return server_views(*s);
}

OpResult<std::vector<ServerView>> update_server(SharedBackend& backend, std::string_view server_id,
                                                const UpdateServerInput& input) {
  auto s = backend.lock();
  if (auto e = blank_server_name(input.name)) return fail(std::move(*e));
  auto r = s->store.update_server(server_id, input.name, input.addr, input.note);
  if (!r) return fail(server_error(r.error()));
  return server_views(*s);
}

OpResult<std::vector<ServerView>> remove_server(SharedBackend& backend, std::string_view server_id) {
  auto s = backend.lock();
  auto r = s->store.remove_server(server_id);
  if (!r) return fail(server_error(r.error()));
  return server_views(*s);
}

// ---- services ----

OpResult<std::vector<ServiceView>> service_views(BackendState& s) {
  auto services = s.store.load_services();
  if (!services) return fail(config::store_error_to_api(services.error()));
  QRB_ASSIGN(auto index, instance_index(s));
  std::vector<ServiceView> out;
  out.reserve(services->size());
  for (auto& p : *services) {
    ServiceView v;
    // These three values are read from the profile before its fields are moved out below; the
    // other way round they could be computed from emptied strings.
    v.instance_name = index.name_of(p.instance_id);
    v.instance_running = instance_running(s, p.instance_id);
    v.address = p.endpoint_text();
    config::move_declared_fields(std::move(p), v);
    out.push_back(std::move(v));
  }
  return out;
}

OpResult<std::vector<ServiceView>> list_services(SharedBackend& backend) {
  auto s = backend.lock();
  return service_views(*s);
}

OpResult<std::vector<ServiceView>> add_service(SharedBackend& backend, const AddServiceInput& in) {
  auto s = backend.lock();
  if (auto e = blank_service_name(in.name)) return fail(std::move(*e));
  auto r = s->store.add_service(in.name, in.kind, in.instance_id, in.host, in.port, in.username, in.note);
  if (!r) return fail(service_error(r.error()));
  return service_views(*s);
}

// Takes the same input as adding, and passes every field on, so the caller has to send the
// complete service and not just what changed.
OpResult<std::vector<ServiceView>> update_service(SharedBackend& backend, std::string_view service_id,
                                                  const AddServiceInput& in) {
  auto s = backend.lock();
  if (auto e = blank_service_name(in.name)) return fail(std::move(*e));
  auto r = s->store.update_service(service_id, in.name, in.kind, in.instance_id, in.host, in.port,
                                   in.username, in.note);
  if (!r) return fail(service_error(r.error()));
  return service_views(*s);
}

OpResult<std::vector<ServiceView>> remove_service(SharedBackend& backend, std::string_view service_id) {
  auto s = backend.lock();
  auto r = s->store.remove_service(service_id);
  if (!r) return fail(service_error(r.error()));
  return service_views(*s);
}

// Keeps two failures apart: a book that cannot be read gives the store's error, while a readable
// book without this id gives a not-found message.
OpResult<config::ServiceProfile> find_service(SharedBackend& backend, std::string_view service_id) {
  auto s = backend.lock();
  auto found = s->store.find_service(service_id);
  if (!found) return fail(config::store_error_to_api(found.error()));
  if (!*found) return fail(ApiError::make(kB1005, "服务不存在", "可能已被删除，刷新列表后重试"));
  // The first star unwraps the result and the second the optional; both were checked above.
  return std::move(**found);
}

// ---- members ----

OpResult<std::vector<MemberView>> member_views(BackendState& s) {
  auto members = s.store.load_members();
  if (!members) return fail(config::store_error_to_api(members.error()));
  QRB_ASSIGN(auto index, instance_index(s));
  std::vector<MemberView> out;
  out.reserve(members->size());
  for (auto& m : *members) {
    MemberView v;
    // The instance name has to be looked up before the move below takes the member's fields. An
    // unlinked member gets an empty name.
    v.instance_name = index.name_of(m.instance_id);
    config::move_declared_fields(std::move(m), v);
    out.push_back(std::move(v));
  }
  return out;
}

OpResult<std::vector<MemberView>> list_members(SharedBackend& backend) {
  auto s = backend.lock();
  return member_views(*s);
}

// Adds a member when no id is given and updates the one with that id otherwise. Both paths build a
// new profile from the input and hand it over whole, so they share the same trimming and checks.
OpResult<std::vector<MemberView>> upsert_member(SharedBackend& backend,
                                                std::optional<std::string_view> member_id,
                                                const UpsertMemberInput& in) {
  auto s = backend.lock();
  if (auto e = blank_name(in.name, "成员名不能为空", "写个能认出来的名字，例如「小李的笔记本」"))
    return fail(std::move(*e));
  auto m = config::MemberProfile::create(in.name, in.role);
  // A blank instance id is treated like a missing one, so whitespace is not stored as a link.
  if (in.instance_id && !config::is_blank(*in.instance_id)) m.instance_id = *in.instance_id;
  m.note = std::string(config::trim_unicode(in.note));
  auto r = member_id ? s->store.update_member(*member_id, std::move(m)) : s->store.add_member(std::move(m));
  if (!r) return fail(member_error(r.error()));
  return member_views(*s);
}

OpResult<std::vector<MemberView>> remove_member(SharedBackend& backend, std::string_view member_id) {
  auto s = backend.lock();
  auto r = s->store.remove_member(member_id);
  if (!r) return fail(member_error(r.error()));
  return member_views(*s);
}

// Works in separate locked stages because sharing needs the lock free. The member or instance can
// change between them, so the result of marking is checked again although the member was found at
// the start.
OpResult<InviteResult> invite_member(SharedBackend& backend, std::string_view member_id,
                                     std::string_view instance_id, bool include_secret) {
  {
    auto s = backend.lock();
    auto members = s->store.load_members();
    if (!members) return fail(config::store_error_to_api(members.error()));
    // Looked up before sharing, so an unknown member does not cause a share link to be made.
    const bool known =
        std::any_of(members->begin(), members->end(), [&](const auto& m) { return m.id == member_id; });
    if (!known) return fail(ApiError::make(kB1005, "成员不存在", "刷新列表后重试"));
  }
  // The share operation takes the lock itself.
  QRB_ASSIGN(auto share, share_instance(backend, instance_id, include_secret));
  {
    auto s = backend.lock();
    // Reached only after the share succeeded, so a failed share leaves the member unmarked.
    auto r = s->store.mark_member_invited(member_id, instance_id);
    if (!r) return fail(member_error(r.error()));
  }
  auto s = backend.lock();
  QRB_ASSIGN(auto members, member_views(*s));
  // The secret flag comes from the share result and not from the request, so it tells what the
  // link really contains.
  return InviteResult{std::move(share.link), share.includes_secret, std::move(members)};
}

// ---- networks ----

OpResult<std::vector<NetworkView>> network_views(BackendState& s) {
  // Instances are the source of this list: a saved network that no instance uses does not appear.
  // Failing to load the instances is therefore an error, unlike an unreadable book.
  QRB_ASSIGN(auto index, instance_index(s));
  auto saved = s.store.load_networks();  // an unreadable book counts as no saved networks
  struct Member {
    std::string name, id;
    bool running;
  };
  // Keyed by trimmed network name, so instances on "lan" and " lan " fall into one group. The map
  // is ordered, which gives the list a stable order by name.
  std::map<std::string, std::vector<Member>> groups;
  for (const auto& c : index.configs)
    groups[std::string(config::trim_unicode(c.network.name))].push_back(
        {c.name, c.id, instance_running(s, c.id)});
  std::vector<NetworkView> out;
  for (auto& [key, members] : groups) {
    // Orders by instance name; a stable sort keeps instances of the same name in their loaded
    // order, so the list does not shuffle between refreshes.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.name < b.name; });
    NetworkView v;
    v.key = key;
    // Instances without a network name share one group. Only the displayed name gets the
    // placeholder; the key stays empty, so callers can still tell the group from a network really
    // called that.
    v.name = key.empty() ? "未命名网络" : key;
    for (const auto& m : members) {
      v.instance_ids.push_back(m.id);
      // Three instances of which two run add up to running 2, with total 3 set below.
      v.running += m.running ? 1 : 0;
    }
    v.total = members.size();
    if (saved)
      for (const auto& n : *saved)
        if (n.name == key) {
          // The first saved entry whose name equals the key exactly supplies both values, and a
          // group without one keeps the view's defaults.
          v.note = n.note;
          v.cidr = n.cidr;
          break;
        }
    out.push_back(std::move(v));
  }
  return out;
}

OpResult<std::vector<NetworkView>> list_networks(SharedBackend& backend) {
  auto s = backend.lock();
  return network_views(*s);
}

OpResult<std::vector<NetworkView>> upsert_network(SharedBackend& backend, const UpsertNetworkInput& in) {
  auto s = backend.lock();
  if (auto e = blank_name(in.name, "网络名不能为空", "网络名要和实例里的「网络名」完全一致"))
    return fail(std::move(*e));
  // Keeps a missing range distinct from an empty one when calling the store. The view points into
  // the input, which outlives the call.
  std::optional<std::string_view> cidr;
  if (in.cidr) cidr = *in.cidr;
  // The name is trimmed the same way as the group keys in network_views; stored untrimmed, it
  // would not match and the note would not show up.
  auto r = s->store.upsert_network(config::trim_unicode(in.name), in.note, cidr);
  if (!r) return fail(network_error(r.error()));
  return network_views(*s);
}

}  // namespace qrb::ipc
