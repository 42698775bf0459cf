#include "qrb/appcore/elevation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "qrb/appcore/task_runner.hpp"
#include "qrb/platform/hex.hpp"
#include "qrb/platform/private_temp.hpp"
#include "qrb/platform/program_runner.hpp"
#include "qrb/platform/random.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::appcore {

using process::ProcessError;

std::vector<std::string> pkexec_argv(const ElevationRequest& req, const std::string& report_socket) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  // The copy starts in the folder that holds the program, never in pkexec's or our own
  // working folder (pkexec moves to root's home before it runs anything).
  if (const auto folder = std::filesystem::path(req.program).parent_path(); !folder.empty())
    argv.push_back("--chdir=" + folder.string());
  for (const auto& [k, v] : req.env) argv.push_back(k + "=" + v);
  argv.push_back(req.program);
  argv.insert(argv.end(), req.args.begin(), req.args.end());
  argv.push_back(std::string(kReportPrefix) + report_socket);
  return argv;
}

std::vector<std::pair<std::string, std::string>> elevation_environment() {
  std::vector<std::pair<std::string, std::string>> out;
  // The elevated copy works on this user's home folder and shows on this user's display.
  if (const char* h = std::getenv("QUORBEL_HOME_OVERRIDE"); h && *h)
    out.emplace_back("QUORBEL_HOME_OVERRIDE", h);
  else if (const char* home = std::getenv("HOME"); home && *home)
    out.emplace_back("QUORBEL_HOME_OVERRIDE", home);
  for (const char* v :
       {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
    if (const char* s = std::getenv(v); s && *s) out.emplace_back(v, s);
  return out;
}

namespace {

// What pkexec's exit code says (its manual: 126 dismissed, 127 not authorised or failed).
std::string pkexec_exit_text(int rc) {
  std::string text =
      "pkexec ended with exit code " + std::to_string(rc) + " before the elevated copy started";
  if (rc == 126) return text + " (the authentication was dismissed)";
  if (rc == 127) return text + " (not authorised, or the authentication failed)";
  return text;
}

}  // namespace

Result<void, ProcessError> run_elevated(const ElevationRequest& req) {
  if (req.program.empty()) return fail(ProcessError::elevation("current_exe: program path unknown"));
  // The socket is made and removed in the private folder held open, never through its path.
  auto dir = platform::hold_private_temp_dir();
  if (!dir) return fail(ProcessError::elevation("report socket: " + dir.error().message));
  std::array<std::uint8_t, 6> rnd{};
  platform::random_bytes(rnd);
  const std::string name = "elevate-" + platform::to_hex(std::span<const std::uint8_t>(rnd)) + ".sock";
  const auto path = dir->path_of(name).string();
  const std::string bound = "/proc/self/fd/" + std::to_string(dir->fd()) + "/" + name;

  const platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (listener.get() < 0 || path.size() >= sizeof addr.sun_path || bound.size() >= sizeof addr.sun_path)
    return fail(ProcessError::elevation("report socket: " + std::string(std::strerror(errno))));
  std::memcpy(addr.sun_path, bound.c_str(), bound.size() + 1);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 1) != 0)
    return fail(ProcessError::elevation("report socket: " + std::string(std::strerror(errno))));
  struct Unlink {
    const platform::HeldDir& dir;
    std::string name;
    ~Unlink() { (void)dir.unlink(name); }
  } unlink_after{*dir, name};

  // pkexec, and the elevated copy it becomes, get /dev/null for all three standard streams: the
  // copy outlives this process. Its own process group, so a prompt left unanswered is ended whole.
  auto child = platform::spawn_silent(req.pkexec, pkexec_argv(req, path), true);
  if (!child)
    return fail(
        ProcessError::elevation("pkexec could not start: " + std::string(std::strerror(child.error()))));
  const int pid = *child;

  const auto deadline = std::chrono::steady_clock::now() + req.wait;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{listener.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const platform::UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      char buf[16] = {};
      if (conn.get() >= 0 && ::read(conn.get(), buf, sizeof buf - 1) > 0 &&
          std::string_view(buf).starts_with("ready")) {
        reap_in_background(pid);
        return {};
      }
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // pkexec ended without the copy reporting in: declined, not authorised, or the copy failed.
      const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return fail(ProcessError::elevation(pkexec_exit_text(rc)));
    }
  }
  // Nobody answered in time: end the prompt, so a late consent starts no second copy beside
  // this one. A copy that already runs elevated is beyond our signals; it is reaped whenever.
  const bool ended = ::kill(pid, SIGKILL) == 0;
  ::killpg(pid, SIGKILL);
  if (ended) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  } else {
    reap_in_background(pid);
  }
  return fail(ProcessError::elevation("pkexec gave no answer in time; the prompt was closed"));
}

void report_in(std::span<const std::string> args) {
  for (const auto& a : args) {
    if (!a.starts_with(kReportPrefix)) continue;
    const auto path = a.substr(kReportPrefix.size());
    const platform::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (s.get() < 0 || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    (void)!::write(s.get(), "ready\n", 6);
    return;
  }
}

}  // namespace qrb::appcore
