/*
 * Keeps the book of which RPC and listen port each instance uses, stored as JSON. load reads the
 * book, allocate_ports gives an id its old pair or searches for a new one, and release_ports drops
 * the entry; changes go through save, which writes the whole book anew. The probes tell whether a
 * port can be bound at that moment, while the book keeps the ports of other instances from being
 * handed out even when nothing is bound to them.
 */
#include "qrb/instance/port_book.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include "qrb/config/config_store.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/ports.hpp"

namespace qrb::instance {

namespace fs = std::filesystem;

namespace {

std::uint16_t saturating_u16(std::uint64_t v) {
  // 70000 becomes 65535; a plain cast would wrap it to 4464.
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "<port>" or "<port>:<note>", blanks allowed around the number, an optional "+".
std::optional<std::uint16_t> reserved_port(std::string_view key) {
  // The key " +8080 : web" gives 8080. Without a colon find returns npos and the key is taken
  // whole.
  key = key.substr(0, key.find(':'));
  while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
  while (!key.empty() && is_space(key.back())) key.remove_suffix(1);
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  // Turns away an empty key, a second sign, and blanks between the plus and the digits.
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint16_t port = 0;
  auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), port);
  // 70000 is all digits but does not fit in 16 bits, so such a key reserves nothing.
  if (ec != std::errc() || p != key.data() + key.size()) return std::nullopt;
  return port;
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

}  // namespace

PortProbe PortProbe::system() {
  using platform::can_bind;
  return PortProbe{
      [](std::uint16_t p) { return can_bind(SOCK_STREAM, INADDR_LOOPBACK, p); },
      [](std::uint16_t p) {
        return can_bind(SOCK_STREAM, INADDR_LOOPBACK, p) && can_bind(SOCK_DGRAM, INADDR_ANY, p);
      },
  };
}

std::string ports_file_text(const PortsFile& file) {
  std::string out = "{\n";
  indent(out, 1);
  out += "\"reserved\": ";
  if (file.reserved.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [k, v] : file.reserved) {
      if (!first) out += ",\n";
      first = false;
      indent(out, 2);
      config::append_json_string(out, k);
      out += ": ";
      config::append_json_string(out, v);
    }
    out += "\n";
    indent(out, 1);
    out += "}";
  }
  out += ",\n";
  indent(out, 1);
  out += "\"allocated\": ";
  if (file.allocated.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [id, pair] : file.allocated) {
      if (!first) out += ",\n";
      first = false;
      indent(out, 2);
      config::append_json_string(out, id);
      out += ": {\n";
      indent(out, 3);
      out += "\"rpc\": " + std::to_string(pair.rpc) + ",\n";
      indent(out, 3);
      out += "\"listen\": " + std::to_string(pair.listen) + "\n";
      indent(out, 2);
      out += "}";
    }
    out += "\n";
    indent(out, 1);
    out += "}";
  }
  out += "\n}";
  return out;
}

Result<PortAllocator, InstanceError> PortAllocator::load(fs::path path, PortProbe probe) {
  // The book lives in <home>/runtime, read from the home down without following a link.
  auto dir = platform::HeldDir::open(path.parent_path(), path.parent_path().parent_path());
  auto text = dir ? dir->read_file(path.filename())
                  : Result<std::string, platform::HeldFailure>(fail(std::move(dir).error()));
  // No book yet means an empty one. Other failures are returned, so that a book that cannot be
  // read is not replaced by an empty one at the next save.
  if (!text && text.error().ec == std::errc::no_such_file_or_directory)
    return PortAllocator(std::move(path), {}, std::move(probe));
  if (!text) return fail(InstanceError::io(path, text.error().ec));
  auto book = config::read_json_text<PortsFile>(*text, {.refuse_duplicates = true});
  if (!book) return fail(InstanceError::io(path, std::move(book).error()));
  return PortAllocator(std::move(path), std::move(book).value(), std::move(probe));
}

Result<PortPair, InstanceError> PortAllocator::allocate_ports(std::string_view id) {
  std::string key(id);
  if (auto it = book_.allocated.find(key); it != book_.allocated.end()) {
    // Both ports must be free for the old pair to be kept; it is returned without a write, as the
    // book has not changed.
    if (probe_.rpc_free(it->second.rpc) && probe_.listen_free(it->second.listen)) return it->second;
  }
  std::set<std::uint16_t> taken_rpc, taken_listen;
  // The id's own old pair is still in the book here, so once one of its ports is busy, neither is
  // offered again in the same role.
  for (const auto& [other, pair] : book_.allocated) {
    taken_rpc.insert(pair.rpc);
    taken_listen.insert(pair.listen);
  }
  for (const auto& [k, note] : book_.reserved) {
    if (auto p = reserved_port(k)) {
      // A reserved port is barred from both roles, an allocated one only from the role it has.
      taken_rpc.insert(*p);
      taken_listen.insert(*p);
    }
  }
  for (std::uint64_t t = 0; t < kCandidates; ++t) {
    auto rpc = saturating_u16(rpc_base_ + t);
    if (taken_rpc.count(rpc) || !probe_.rpc_free(rpc)) continue;
    // Listen candidates step by 10000 and pile up at 65535 from the seventh offset on.
    auto listen = saturating_u16(listen_base_ + std::min<std::uint64_t>(t * 10000, 65535));
    // A busy listen port gives up this RPC port too, since both are derived from the same t.
    if (taken_listen.count(listen) || !probe_.listen_free(listen)) continue;
    PortPair pair{rpc, listen};
    book_.allocated[key] = pair;
    // The pair is handed out only once the book holding it has been saved.
    QRB_TRY(save());
    return pair;
  }
  return fail(InstanceError::no_free_port());
}

Result<void, InstanceError> PortAllocator::release_ports(std::string_view id) {
  auto it = book_.allocated.find(std::string(id));
  // Releasing an unknown id succeeds and writes nothing.
  if (it == book_.allocated.end()) return {};
  book_.allocated.erase(it);
  return save();
}

Result<void, InstanceError> PortAllocator::save() const {
  // Through a temporary file and a rename: a torn ports.json would block every later start. The
  // book lives in <home>/runtime, which is opened from the home down without following a link.
  const fs::path home = path_.parent_path().parent_path();
  auto written = config::write_atomic(path_, ports_file_text(book_), platform::kDefaultFileMode, home);
  // This kind is passed on whole as a store error; the others are reduced to their detail and the
  // book's path.
  if (!written && written.error().kind() == config::StoreError::Kind::NotOwnPlace)
    return fail(InstanceError::store(std::move(written).error()));
  if (!written) return fail(InstanceError::io(path_, written.error().detail()));
  return {};
}

}  // namespace qrb::instance
