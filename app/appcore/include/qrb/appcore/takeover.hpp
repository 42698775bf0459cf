#pragma once
// The takeover argument an elevated copy is started with, and the wait for the copy it replaces.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qrb/platform/clock.hpp"

namespace qrb::appcore {

inline constexpr std::string_view kTakeoverPrefix = "--quorbel-takeover-pid=";

// The pid of one argument: the prefix, then an unsigned 32-bit decimal with at most one "+".
std::optional<std::uint32_t> parse_takeover_arg(std::string_view arg);
// The first argument that parses; malformed ones are skipped.
std::optional<std::uint32_t> find_takeover_pid(std::span<const std::string> args);
// Waits while `alive(pid)` holds, looking every 80 ms, for at most 10 s.
void wait_for_predecessor(std::uint32_t pid, platform::Clock& clock,
                          const std::function<bool(std::uint32_t)>& alive);

std::string takeover_arg(std::uint32_t pid);

}  // namespace qrb::appcore
