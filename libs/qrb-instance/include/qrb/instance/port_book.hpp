#pragma once
// The port book: the rpc and listen port pair booked for each started instance, kept in
// runtime/ports.json so a restarted manager hands an instance the same ports again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "qrb/config/fields.hpp"
#include "qrb/platform/result.hpp"
#include "qrb/process/instance_error.hpp"

namespace qrb::instance {

using process::InstanceError;

struct PortPair {
  std::uint16_t rpc = 0;     // the kernel's control portal on 127.0.0.1
  std::uint16_t listen = 0;  // booked with it; never passed to the kernel
  friend bool operator==(const PortPair&, const PortPair&) = default;
};

struct PortsFile {
  // Only the keys are read ("<port>" or "<port>:<note>"); the values are free notes.
  std::map<std::string, std::string> reserved;
  std::map<std::string, PortPair> allocated;
};

// Whether a port can be bound right now; the defaults bind and close at once (platform::can_bind:
// connections left in TIME_WAIT do not make a port taken).
struct PortProbe {
  std::function<bool(std::uint16_t)> rpc_free;     // TCP on 127.0.0.1
  std::function<bool(std::uint16_t)> listen_free;  // TCP on 127.0.0.1 and UDP on 0.0.0.0
  static PortProbe system();
};

class PortAllocator {
 public:
  static constexpr std::uint16_t kRpcBase = 15890;
  static constexpr std::uint16_t kListenBase = 11010;
  static constexpr int kCandidates = 20;

  // A missing file is an empty book; an unreadable or damaged one is InstanceError::Io.
  static Result<PortAllocator, InstanceError> load(std::filesystem::path path,
                                                   PortProbe probe = PortProbe::system());

  // The booked pair while it still binds, else the first free pair of the scan (saved).
  Result<PortPair, InstanceError> allocate_ports(std::string_view id);
  // Drops the id's pair; writes only when there was one.
  Result<void, InstanceError> release_ports(std::string_view id);
  Result<void, InstanceError> save() const;

  const std::filesystem::path& path() const { return path_; }
  const PortsFile& book() const { return book_; }

 private:
  PortAllocator(std::filesystem::path path, PortsFile book, PortProbe probe)
      : path_(std::move(path)), book_(std::move(book)), probe_(std::move(probe)) {}

  std::filesystem::path path_;
  PortsFile book_;
  PortProbe probe_;
  std::uint16_t rpc_base_ = kRpcBase;
  std::uint16_t listen_base_ = kListenBase;
};

// The file's exact text: two-space pretty JSON, no newline after the last brace.
std::string ports_file_text(const PortsFile& file);

}  // namespace qrb::instance

QRB_FIELDS(qrb::instance::PortPair, field("rpc", &qrb::instance::PortPair::rpc),
           field("listen", &qrb::instance::PortPair::listen));
QRB_FIELDS(qrb::instance::PortsFile, field("reserved", &qrb::instance::PortsFile::reserved),
           field("allocated", &qrb::instance::PortsFile::allocated));
