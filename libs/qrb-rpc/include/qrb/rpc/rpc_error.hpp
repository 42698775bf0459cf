#pragma once
// The failure of one control-tool call.
#include <cstdint>
#include <optional>
#include <string>

namespace qrb::rpc {

struct RpcError {
  enum class Kind { Spawn, Timeout, Exit, Decode, Unreachable };
  Kind kind = Kind::Spawn;
  std::string text;                  // Spawn: system text; Exit: trimmed stderr; Decode: message
  std::string head;                  // Decode only
  std::uint64_t timeout_ms = 0;      // Timeout only
  std::optional<std::int32_t> code;  // Exit only

  static RpcError spawn(std::string text) { return {Kind::Spawn, std::move(text), {}, 0, {}}; }
  static RpcError timeout(std::uint64_t ms) { return {Kind::Timeout, {}, {}, ms, {}}; }
  static RpcError exit(std::optional<std::int32_t> code, std::string text) {
    return {Kind::Exit, std::move(text), {}, 0, code};
  }
  static RpcError decode(std::string message, std::string head) {
    return {Kind::Decode, std::move(message), std::move(head), 0, {}};
  }
  static RpcError unreachable() { return {Kind::Unreachable, {}, {}, 0, {}}; }

  // Timeout and Unreachable: the portal did not answer (the poll marks the instance for these).
  bool portal_unreachable() const { return kind == Kind::Timeout || kind == Kind::Unreachable; }
  std::string to_string() const;
};

}  // namespace qrb::rpc
