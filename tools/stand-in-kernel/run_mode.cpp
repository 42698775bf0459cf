/*
 * Plays a running kernel: it reads the scenario, reports its surroundings and configuration on
 * stdout, opens the control port if asked and then loops, answering one connection at a time until
 * a scheduled exit or a signal ends it. The configuration is handed to the control plane before
 * the port opens, so the first node query can already report it. Start-up failures return 1 before
 * the loop begins.
 */
#include "run_mode.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config_dump.hpp"
#include "control_plane.hpp"

extern char** environ;

namespace qrb::standin {

namespace {

struct Scenario {
  // Empty means run until killed; 0 means end on the first pass of the loop.
  std::optional<int> exit_after_ms;
  int exit_code = 0;
  bool ignore_term = false;
  bool grandchild = false;
  bool rpc = true;
};

// "exit=200:3,no-rpc" gives exit_after_ms 200, exit_code 3 and rpc false. Unknown steps are
// ignored, and a repeated exit time overrides the earlier one.
Scenario read_scenario() {
  Scenario s;
  const char* env = std::getenv("QRB_STANDIN_RUN");
  std::string_view rest = env ? env : "";
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string step(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (step.starts_with("exit=")) {
      // atoi stops at the colon, so the delay and the code need no splitting; without a colon the
      // code keeps its earlier value.
      s.exit_after_ms = std::atoi(step.c_str() + 5);
      auto colon = step.find(':');
      if (colon != std::string::npos) s.exit_code = std::atoi(step.c_str() + colon + 1);
    } else if (step == "ignore-term") {
      s.ignore_term = true;
    } else if (step == "grandchild") {
      s.grandchild = true;
    } else if (step == "no-rpc") {
      s.rpc = false;
    }
  }
  return s;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void print_chosen_lines() { print_env_lines("QRB_STANDIN_PRINT"); }

std::optional<std::string> value_after(int argc, char** argv, std::string_view flag) {
  // The bound leaves out a flag in last place, which has no value; the first match wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (flag == argv[i]) return std::string(argv[i + 1]);
  return std::nullopt;
}

// Listens on 127.0.0.1 at the port of "127.0.0.1:<port>"; the descriptor stays open.
int open_rpc(const std::string& addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(std::atoi(addr.c_str() + colon + 1)));
  ::inet_pton(AF_INET, addr.substr(0, colon).c_str(), &sa.sin_addr);
  // Lets a restarted program bind the port while connections of the previous one are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int run_kernel(int argc, char** argv) {
  Scenario s = read_scenario();
  // Set before any output, so a parent that signals after the first line finds it in force. A
  // forked child inherits it.
  if (s.ignore_term) {
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
  }
  print_chosen_lines();

  for (int i = 1; i < argc; ++i) say(std::string("arg: ") + argv[i]);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) say(std::string("cwd: ") + cwd);
  // Only the name is printed: ET_X=1 gives ET_X, and the value stays out of the log.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "ET_", 3) == 0) say("withheld-check: " + std::string(*e, std::strcspn(*e, "=")));

  if (auto configs = value_after(argc, argv, "-c")) {
    // Like the kernel, -c takes a comma-separated list of files.
    std::string all;
    std::string_view rest = *configs;
    while (true) {
      const auto comma = rest.find(',');
      const std::string file(rest.substr(0, comma));
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "Error: cannot read config file %s\n", file.c_str());
        return 1;
      }
      // Files are joined with nothing between them, so the byte count below is the sum of their
      // sizes.
      all.append(std::istreambuf_iterator<char>(in), {});
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    say("config: " + std::to_string(all.size()) + " bytes");
    // The real kernel logs its whole configuration as it starts, secrets included.
    say("Starting easytier from config file " + std::string(*configs) + " with config:");
    const std::string dump = kernel_config_dump(all);
    // say adds its own line feed, so one already at the end is removed to avoid a blank line.
    say(dump.ends_with('\n') ? dump.substr(0, dump.size() - 1) : dump);
    // Moves the text away, so this must follow the byte count and the dump.
    set_node_config(std::move(all));
  }

  int rpc = -1;
  if (auto addr = value_after(argc, argv, "-r"); addr && s.rpc) {
    rpc = open_rpc(*addr);
    if (rpc < 0) {
      std::fprintf(stderr, "Error: failed to listen on %s: %s\n", addr->c_str(), std::strerror(errno));
      return 1;
    }
    say("rpc: " + addr->substr(addr->rfind(':') + 1));
  }

  if (s.grandchild) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child outlives this process; its copy of the listening socket would keep the port
      // taken.
      if (rpc >= 0) ::close(rpc);
      for (;;) ::pause();
    }
    say("grandchild: " + std::to_string(pid));
  }

  // The exit delay counts from here, after start-up, on a clock that wall-time changes don't
  // affect.
  auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (rpc >= 0) {
      // Each connection is one control-tool question.
      timeval tv{0, 50'000};
      // Rebuilt on each pass because select overwrites the set, and on Linux the timeout as well.
      fd_set set;
      FD_ZERO(&set);
      FD_SET(rpc, &set);
      if (::select(rpc + 1, &set, nullptr, nullptr, &tv) > 0) {
        int c = ::accept(rpc, nullptr, nullptr);
        if (c >= 0) answer_connection(c);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checked after each wait of at most 50 ms, so with no connections exit=120 ends roughly 120
    // to 170 ms after the start.
    if (s.exit_after_ms &&
        std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(*s.exit_after_ms)) {
      print_last_words();
      say("exit: " + std::to_string(s.exit_code));
      return s.exit_code;
    }
  }
}

}  // namespace qrb::standin
