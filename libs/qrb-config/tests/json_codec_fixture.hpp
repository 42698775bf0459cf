#pragma once
// Small records that exercise every wire type and presence rule of the JSON codec.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/json_codec.hpp"

namespace qrb::config::jsontest {

enum class Role { Owner, Member, Guest };
enum class Action { Allow, Block };

struct Cost {
  enum class Kind { local, p2p, relay, unknown };
  Kind kind = Kind::local;
  std::string text;
};

struct Ports {
  std::uint16_t tcp = 0;
  std::uint16_t udp = 0;
  std::uint16_t wg = 0;
  bool ws = false;
  friend bool operator==(const Ports&, const Ports&) = default;
};

// An input: two required texts around defaults, an enumeration, a list and a nested record.
struct Input {
  std::string name;
  std::optional<std::string> note;
  Role role = Role::Member;
  bool dhcp = false;
  std::vector<std::string> peers;
  std::optional<Ports> ports;
  std::uint32_t days = 7;
  Action action = Action::Allow;
};

// A view: every presence rule and wire type once.
struct View {
  std::string id;
  std::optional<std::string> ipv4;      // left out when absent
  std::optional<std::string> hostname;  // null when absent
  std::vector<std::string> conflicts;   // left out when empty
  std::vector<std::string> peers;       // always written
  double latency = 0;
  std::optional<double> avg;  // left out when absent
  Cost cost;
  Ports ports;
  std::uint64_t bytes = 0;
  std::string key;               // blanked in the pretty form
  std::optional<JsonValue> raw;  // left out when absent
  int toml_only = 0;
};

}  // namespace qrb::config::jsontest

QRB_ENUM_NAMES(qrb::config::jsontest::Role, "owner", "member", "guest");
QRB_ENUM_NAMES(qrb::config::jsontest::Action, "allow", "block");
QRB_ENUM_NAMES(qrb::config::jsontest::Cost::Kind, "local", "p2p", "relay", "unknown");
QRB_TEXT_VARIANT(qrb::config::jsontest::Cost, kind, text, qrb::config::jsontest::Cost::Kind::unknown);

QRB_FIELDS(qrb::config::jsontest::Ports, field("tcp", &jsontest::Ports::tcp),
           field("udp", &jsontest::Ports::udp), field("wg", &jsontest::Ports::wg, kDefaulted),
           field("ws", &jsontest::Ports::ws, kDefaulted));

QRB_FIELDS(qrb::config::jsontest::Input, field("name", &jsontest::Input::name),
           field("note", &jsontest::Input::note), field("role", &jsontest::Input::role),
           field("dhcp", &jsontest::Input::dhcp, kDefaulted),
           field("peers", &jsontest::Input::peers, kDefaulted), field("ports", &jsontest::Input::ports),
           field("days", &jsontest::Input::days, kDefaulted), field("action", &jsontest::Input::action));

QRB_FIELDS(qrb::config::jsontest::View, field("id", &jsontest::View::id),
           field("ipv4", &jsontest::View::ipv4), field("hostname", &jsontest::View::hostname, kJsonNull),
           field("conflicts", &jsontest::View::conflicts, kOmitEmpty), field("peers", &jsontest::View::peers),
           field("latency", &jsontest::View::latency), field("avg", &jsontest::View::avg),
           field("cost", &jsontest::View::cost), field("ports", &jsontest::View::ports),
           field("bytes", &jsontest::View::bytes),
           field("key", &jsontest::View::key, FieldOpts{.pretty_blank = true}),
           field("raw", &jsontest::View::raw),
           field("toml_only", &jsontest::View::toml_only, FieldOpts{.in_json = false}));
