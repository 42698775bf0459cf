/*
 * Carries the pid of the copy being replaced to the new copy in a command-line argument, and lets
 * the new copy wait for that process to end. takeover_arg writes the argument and
 * find_takeover_pid takes the first argument that parses.
 */
#include "qrb/appcore/takeover.hpp"

namespace qrb::appcore {

std::optional<std::uint32_t> parse_takeover_arg(std::string_view arg) {
  if (!arg.starts_with(kTakeoverPrefix)) return std::nullopt;
  auto rest = arg.substr(kTakeoverPrefix.size());
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the 64-bit sum cannot overflow; 4294967296 is refused.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> find_takeover_pid(std::span<const std::string> args) {
  for (const auto& a : args)
    if (auto pid = parse_takeover_arg(a)) return pid;
  return std::nullopt;
}

void wait_for_predecessor(std::uint32_t pid, platform::Clock& clock,
                          const std::function<bool(std::uint32_t)>& alive) {
  // After ten seconds the wait ends without telling the caller that the process is still alive.
  const auto deadline = clock.monotonic_ms() + 10'000;
  while (alive(pid)) {
    if (clock.monotonic_ms() >= deadline) return;
    clock.sleep_ms(80);
  }
}

std::string takeover_arg(std::uint32_t pid) { return std::string(kTakeoverPrefix) + std::to_string(pid); }

}  // namespace qrb::appcore
