/*
 * Hands services, links and folders to the desktop's own programs. service_open_commands turns a
 * service into one or more candidate commands, and open_service_endpoint tries them in order
 * through the starter it is given; open_url and open_folder use xdg-open through a starter too. Of
 * the functions that spawn, start_detached_tool reports only a failed spawn, while
 * watch_started_tool also waits a while for a bad exit. A child that may still be running goes to
 * reap_in_background, so that it does not remain a zombie.
 */
#include "qrb/appcore/system_open.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "qrb/appcore/task_runner.hpp"
#include "qrb/platform/program_runner.hpp"

namespace qrb::appcore {

namespace {

using process::ProcessError;

// A text that starts with "-" would be read as an option by the tool it is handed to.
bool looks_like_option(std::string_view s) { return !s.empty() && s.front() == '-'; }

// The bytes are compared as unsigned: with a signed char, the bytes of UTF-8 text from 0x80 up
// would be negative and count as control characters.
bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

// Builds the commands without starting anything, in order of preference. Each successful return
// holds at least one command, which open_service_endpoint relies on when it calls front().
Result<std::vector<ToolCommand>, ProcessError> service_open_commands(std::string_view kind,
                                                                     std::string_view host,
                                                                     std::uint16_t port,
                                                                     std::string_view username) {
  const std::string h(host), user(username), port_text = std::to_string(port);
  // Port 0 means that no port was given: "pc" stays "pc", while port 3390 makes it "pc:3390".
  const std::string address = port != 0 ? h + ":" + port_text : h;
  const std::string target = user.empty() ? h : user + "@" + h;
  if (kind == "smb" || kind == "ssh" || kind == "rdp" || kind == "http" || kind == "https") {
    // Checked before any command is built, because host and login name become parts of program
    // arguments. The login name needs the same check as the host, since it comes first in
    // "user@host".
    if (h.empty() || looks_like_option(h) || has_control(h))
      return fail(ProcessError::open_service("主机名不能以 - 开头或含控制字符：" + h));
    if (looks_like_option(user) || has_control(user))
      return fail(ProcessError::open_service("登录名不能以 - 开头或含控制字符：" + user));
  }
  if (kind == "smb")
    return std::vector<ToolCommand>{{"xdg-open", {"smb://" + h + "/"}, "已在 xdg-open 打开 smb://" + h}};
  if (kind == "ssh")
    // "--" ends ssh's options: whatever the target holds, it stays the destination.
    return std::vector<ToolCommand>{{"x-terminal-emulator",
                                     {"-e", "ssh", "-p", port_text, "--", target},
                                     "已在新终端连接 ssh " + target}};
  // Two clients can serve this kind; the second is tried only when the first fails to start.
  if (kind == "rdp")
    return std::vector<ToolCommand>{{"xfreerdp", {"/v:" + address}, "已打开远程桌面 " + address},
                                    {"remmina", {"-c", "rdp://" + address}, "已打开远程桌面 " + address}};
  if (kind == "http" || kind == "https") {
    const std::string url = std::string(kind) + "://" + address;
    return std::vector<ToolCommand>{{"xdg-open", {url}, "已在浏览器打开 " + url}};
  }
  return fail(ProcessError::open_service("不认识的打开方式：" + std::string(kind) +
                                         "（自定义服务请用「复制地址」）"));
}

Result<std::string, ProcessError> open_service_endpoint(std::string_view kind, std::string_view host,
                                                        std::uint16_t port, std::string_view username,
                                                        const ToolStarter& start) {
  QRB_ASSIGN(auto commands, service_open_commands(kind, host, port, username));
  std::string first_error;
  for (const auto& c : commands) {
    auto r = start(c.program, c.args);
    // The confirmation is that of the command that started, so after xfreerdp fails it is
    // remmina's text that is returned.
    if (r) return c.confirmation;
    // The first error is kept because it concerns the preferred program, and the failure text
    // below is also built from the first command.
    if (first_error.empty()) first_error = r.error();
  }
  return fail(ProcessError::open_service(commands.front().confirmation + " 失败：" + first_error +
                                         "（对应的系统客户端可能没有安装）"));
}

Result<void, ProcessError> open_url(std::string_view url, const ToolStarter& start) {
  if (looks_like_option(url) || has_control(url))
    return fail(ProcessError::open_service("打开链接失败：地址不合法"));
  auto r = start("xdg-open", {std::string(url)});
  if (!r) return fail(ProcessError::open_service("打开链接失败：" + r.error()));
  return {};
}

Result<void, ProcessError> open_folder(const std::filesystem::path& folder, const ToolStarter& start) {
  // An absolute path never starts with "-".
  auto path = std::filesystem::absolute(folder).string();
  auto r = start("xdg-open", {path});
  if (!r) return fail(ProcessError::archive("打开目录失败：" + r.error()));
  return {};
}

// Success means only that the program was spawned; how it ends later is not reported. The spawn
// error is an errno value, hence strerror.
Result<void, std::string> start_detached_tool(const std::string& program,
                                              const std::vector<std::string>& args) {
  // Its outputs go to /dev/null: nobody reads them, and a tool such as a browser it hands over to
  // may run long after. It is reaped when it ends.
  auto child = platform::spawn_silent(program, args, true);
  if (!child)
    return fail(std::string(std::strerror(child.error())) + " (os error " + std::to_string(child.error()) +
                ")");
  reap_in_background(*child);
  return {};
}

Result<void, std::string> start_watched_tool(const std::string& program,
                                             const std::vector<std::string>& args) {
  return watch_started_tool(program, args, kOpenerWatch);
}

// Blocks the calling thread until the tool ends or the watch time is over. This catches an opener
// that starts well but soon gives up, which a plain spawn would report as success.
Result<void, std::string> watch_started_tool(const std::string& program, const std::vector<std::string>& args,
                                             std::chrono::milliseconds watch) {
  auto child = platform::spawn_silent(program, args, true);
  if (!child)
    return fail(std::string(std::strerror(child.error())) + " (os error " + std::to_string(child.error()) +
                ")");
  const auto deadline = std::chrono::steady_clock::now() + watch;
  while (true) {
    int status = 0;
    // WNOHANG makes this return 0 while the child runs. Once it returns the child's pid, the child
    // is reaped, so the returns below must not pass that pid to reap_in_background.
    const pid_t ended = ::waitpid(*child, &status, WNOHANG);
    if (ended == *child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status))
        return fail(program + " 以退出码 " + std::to_string(WEXITSTATUS(status)) + " 结束");
      // Without WUNTRACED or WCONTINUED, waitpid reports only children that ended, so one that did
      // not exit was killed by a signal and WTERMSIG is valid.
      return fail(program + " 被信号 " + std::to_string(WTERMSIG(status)) + " 结束");
    }
    if (ended < 0 && errno != EINTR) return {};  // no longer ours to watch
    // Tested after waitpid, so the child is looked at once even with a watch time of zero.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: a tool at work (a terminal, a viewer). It is reaped when it ends.
  reap_in_background(*child);
  return {};
}

}  // namespace qrb::appcore
