#include "qrb/instance/launch_hint.hpp"

#include "qrb/config/text.hpp"
#include "qrb/instance/log_masking.hpp"
#include "qrb/instance/log_tail.hpp"

namespace qrb::instance {
namespace {

using config::ErrorKind;

constexpr std::string_view kElevateHint = "以管理员身份重新启动 Quorbel 后再启动 TUN 实例";
constexpr std::string_view kAdapterHint =
    "虚拟网卡创建失败：检查 /dev/net/tun 是否可用（tun 模块已加载），或删除同名的残留 TUN 设备";

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The address after "failed to listen on" in the first line that has the phrase.
std::string listen_address(std::string_view tail) {
  constexpr std::string_view phrase = "failed to listen on";
  while (true) {
    auto nl = tail.find('\n');
    std::string_view line = tail.substr(0, nl);
    if (auto at = line.find(phrase); at != std::string_view::npos) {
      std::string_view rest = line.substr(at + phrase.size());
      std::size_t b = 0;
      while (b < rest.size() && is_space(rest[b])) ++b;
      std::size_t e = b;
      while (e < rest.size() && !is_space(rest[e])) ++e;
      std::string_view word = rest.substr(b, e - b);
      while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == ')'))
        word.remove_suffix(1);
      return std::string(word);
    }
    if (nl == std::string_view::npos) return {};
    tail.remove_prefix(nl + 1);
  }
}

std::string with_exit(std::string_view hint, std::int32_t code) {
  return std::string(hint) + "（exit=" + std::to_string(code) + "）";
}

}  // namespace

FailureHint kernel_failure_hint(std::string_view tail, bool elevated, std::int32_t exit_code) {
  if (contains(tail, "Failed to create adapter") || contains(tail, "拒绝访问") ||
      contains(tail, "0x80070005")) {
    if (elevated) return {ErrorKind::TunNameInUse, with_exit(kAdapterHint, exit_code)};
    return {ErrorKind::PermissionRequired, with_exit(kElevateHint, exit_code)};
  }
  const std::string lower = config::ascii_lower(tail);
  if (contains(lower, "failed to listen") || contains(lower, "os error 10048") ||
      contains(lower, "address already in use") || contains(lower, "only one usage of each socket address")) {
    const std::string addr = listen_address(tail);
    const std::string hint = addr.empty() ? std::string("监听端口已被占用，在实例设置里换一个端口")
                                          : "监听地址 " + addr + " 已被占用，在实例设置里换一个端口";
    return {ErrorKind::PortConflict, with_exit(hint, exit_code)};
  }
  return {ErrorKind::LaunchFailed, "查看实例日志末尾定位崩溃原因（exit=" + std::to_string(exit_code) + "）"};
}

std::string kernel_log_tail_text(const std::filesystem::path& log, const std::filesystem::path& home,
                                 const std::vector<std::string>& secrets, std::size_t n) {
  auto tail = tail_lines(log, n, home);
  if (!tail) return {};
  return mask_joined_lines(tail->lines, secrets);
}

std::string kernel_log_file_name(std::string_view utc_timestamp) {
  std::string name = "core-";
  for (char c : utc_timestamp)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name.push_back(c);
  return name + ".log";
}

}  // namespace qrb::instance
