#pragma once
// Drives the backend harness as a child program over its one-request-a-line protocol, in a
// temporary home with the stand-in kernel installed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qrb/config/config_store.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/platform/program_runner.hpp"

namespace qrb::commands::testing {

namespace fs = std::filesystem;

// What one request produced: the reply and the event and shell lines printed before it.
struct Exchange {
  bool ok = false;
  std::string bytes;
  std::vector<std::string> events;  // "<name> <payload>"
  std::vector<std::string> shell;   // recorded shell calls
  std::string tag;
};

class Harness {
 public:
  // `prefix` runs the harness under another program (`ip netns exec …`, `setpriv …`).
  // `home_parent` holds the `.quorbel` home folder.
  Harness(const fs::path& home_parent, const fs::path& key, std::vector<std::string> extra = {},
          std::vector<std::string> prefix = {}) {
    std::vector<std::string> args = {"--home", home_parent.string(), "--secret-key", key.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    fs::path program = QRB_HARNESS_PATH;
    bool search = false;
    if (!prefix.empty()) {
      std::vector<std::string> all(prefix.begin() + 1, prefix.end());
      all.push_back(program.string());
      all.insert(all.end(), args.begin(), args.end());
      program = prefix.front();
      args = std::move(all);
      search = true;
    }
    auto child = platform::spawn_piped(program, args, search, true);
    if (!child) throw std::runtime_error("harness did not start");
    child_ = *child;
    errors_ = std::thread([fd = child_.err_fd, this] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        stderr_.append(buf, static_cast<std::size_t>(n));
    });
  }
  ~Harness() {
    if (child_.in_fd >= 0) ::close(child_.in_fd);
    int status = 0;
    if (child_.pid > 0) ::waitpid(child_.pid, &status, 0);
    if (errors_.joinable()) errors_.join();
    ::close(child_.out_fd);
    ::close(child_.err_fd);
  }

  // Sends one request line and reads up to (and including) the next reply line.
  Exchange send(const std::string& line) {
    write_line(line);
    return next_reply();
  }
  void write_line(const std::string& line) {
    const std::string l = line + "\n";
    for (std::size_t off = 0; off < l.size();) {
      const ssize_t n = ::write(child_.in_fd, l.data() + off, l.size() - off);
      if (n <= 0) throw std::runtime_error("harness stdin closed");
      off += static_cast<std::size_t>(n);
    }
  }
  Exchange next_reply() {
    Exchange ex;
    for (;;) {
      const std::string line = read_line();
      const auto f = split(line);
      if (f.empty()) throw std::runtime_error("harness ended; stderr: " + stderr_);
      if (f[0] == "event" && f.size() == 3) ex.events.push_back(f[1] + " " + f[2]);
      if (f[0] == "shell" && f.size() >= 2) ex.shell.push_back(f[1]);
      if (f[0] == "bad") throw std::runtime_error("harness refused a line: " + line);
      if (f[0] == "reply" && f.size() == 4) {
        ex.tag = f[1];
        ex.ok = f[2] == "ok";
        ex.bytes = f[3];
        return ex;
      }
    }
  }
  // The next line the harness prints, whatever it is; empty once it has ended.
  std::string next_line() { return read_line(); }
  // Closes stdin and waits for the harness to end and its standard error to be read; its exit
  // status.
  int finish() {
    ::close(child_.in_fd);
    child_.in_fd = -1;
    int status = 0;
    ::waitpid(child_.pid, &status, 0);
    child_.pid = -1;
    if (errors_.joinable()) errors_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Waits for the harness to end by itself (stdin left open); its exit status.
  int wait_exit() {
    int status = 0;
    ::waitpid(child_.pid, &status, 0);
    child_.pid = -1;
    if (errors_.joinable()) errors_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int pid() const { return child_.pid; }
  const std::string& stderr_text() const { return stderr_; }

 private:
  std::string read_line() {
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{child_.out_fd, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) throw std::runtime_error("harness answered nothing for 60 s");
      char buf[4096];
      const ssize_t n = ::read(child_.out_fd, buf, sizeof buf);
      if (n <= 0) return {};
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    if (line.empty()) return out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i)
      if (i == line.size() || (line[i] == '\t' && out.size() < 3)) {
        out.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }

  platform::PipedChild child_;
  std::thread errors_;
  std::string stderr_;
  std::string buffer_;
};

// Whether the bytes at `at` have the shape: 'h' a lower-case hex digit, 'd' a digit, any other
// character itself. A scan of our own: answers may be long, and std::regex recurses per byte.
inline bool has_shape(std::string_view bytes, std::size_t at, std::string_view shape) {
  if (at > bytes.size() || bytes.size() - at < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = bytes[at + i];
    const bool digit = c >= '0' && c <= '9';
    if (shape[i] == 'h' ? !(digit || (c >= 'a' && c <= 'f')) : shape[i] == 'd' ? !digit : c != shape[i])
      return false;
  }
  return true;
}

inline constexpr std::string_view kIdShape = "hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh";
inline constexpr std::string_view kStampShape = "dddd-dd-ddTdd:dd:ddZ";

// Every run of the shape, left to right, replaced.
inline std::string replace_shape(std::string_view bytes, std::string_view shape, std::string_view with) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    if (has_shape(bytes, i, shape)) {
      out += with;
      i += shape.size();
    } else {
      out.push_back(bytes[i++]);
    }
  }
  return out;
}

// The bytes with ids and time stamps replaced, so whole answers can be compared.
inline std::string normalized(const std::string& bytes) {
  return replace_shape(replace_shape(bytes, kIdShape, "<id>"), kStampShape, "<ts>");
}

// The first id in the bytes, or the id of the record with this name.
inline std::string first_id(const std::string& bytes, const std::string& name = {}) {
  const std::string before = name.empty() ? "" : "\"id\":\"";
  const std::string after = name.empty() ? "" : "\",\"name\":\"" + name + "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t at = i + before.size();
    if (bytes.compare(i, before.size(), before) == 0 && has_shape(bytes, at, kIdShape) &&
        bytes.compare(at + kIdShape.size(), after.size(), after) == 0)
      return bytes.substr(at, kIdShape.size());
  }
  return {};
}

// A temporary home with the stand-in kernel installed as 2.6.4 (the default version).
class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrb-commands-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    home_ = root_ / ".quorbel";
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    config::ConfigStore store(home_);
    ASSERT_TRUE(store.ensure_layout());
    const fs::path kit = QRB_STANDIN_DIR;
    auto k = kernel::install_imported_kernel(kernel::KernelStore(store.kernels_dir()), "2.6.4",
                                             config::KernelChannel::Stable, kit / "easytier-core",
                                             kit / "easytier-cli");
    ASSERT_TRUE(k) << k.error();
  }
  void TearDown() override {
    harness_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Harness& start(std::vector<std::string> extra = {}, std::vector<std::string> prefix = {}) {
    harness_ = std::make_unique<Harness>(root_, root_ / "secret.key", std::move(extra), std::move(prefix));
    return *harness_;
  }
  Harness& h() { return harness_ ? *harness_ : start(); }
  // One request; its reply, with ok/err in front: "ok <bytes>" or "err <bytes>".
  std::string call(const std::string& line) {
    auto ex = h().send(line);
    return (ex.ok ? "ok " : "err ") + ex.bytes;
  }
  // The same with ids and time stamps replaced.
  std::string call_n(const std::string& line) { return normalized(call(line)); }
  // The id of what a successful request answered first.
  std::string id_of(const std::string& line, const std::string& name = {}) {
    auto ex = h().send(line);
    EXPECT_TRUE(ex.ok) << line << " -> " << ex.bytes;
    return first_id(ex.bytes, name);
  }

  fs::path root_;
  fs::path home_;
  std::unique_ptr<Harness> harness_;
};

}  // namespace qrb::commands::testing
