/*
 * Holds both ends of a small text protocol over TCP. The client sends one word and a line feed,
 * then reads until the server closes the connection, so closing is what marks the end of an
 * answer. Environment variables choose the misbehaviour on each side: the server looks its mode up
 * per connection, the client after its arguments have passed the checks.
 */
#include "control_plane.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qrb::standin {
namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Loops because a write may take only part of the bytes; an interrupted call is retried, any other
// failure gives false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads byte by byte up to a line feed, which is dropped, or until end of input, an error or 64
// characters.
std::string read_word(int fd) {
  std::string line;
  char c;
  while (line.size() < 64 && ::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

int usage_error(const char* what) {
  std::fprintf(stderr, "error: %s\n\nUsage: easytier-cli -o json -p <RPC_PORTAL> <COMMAND>\n", what);
  return 2;
}

}  // namespace

void answer_connection(int fd) {
  static std::vector<int> held;  // connections a hanging portal never answers
  const std::string mode = env_or("QRB_STANDIN_RPC", "serve");
  if (mode == "hang") {
    // Keeping the descriptor open leaves the client blocked in its read; closing it would look
    // like an empty answer.
    held.push_back(fd);
    return;
  }
  if (mode != "close") write_all(fd, control_answer(read_word(fd)));
  ::close(fd);
}

void serve_control_plane(int listen_fd) {
  while (true) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These two errors concern a single attempt, so the loop goes on; any other, such as after
      // the listening socket is shut down, ends it.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    answer_connection(fd);
  }
}

void print_env_lines(const char* name) {
  std::string text = env_or(name, "");
  if (text.empty()) return;
  if (text == "listen-failure")
    text = "Error: failed to listen on tcp://0.0.0.0:11010, Address already in use (os error 98)";
  else if (text == "adapter-failure")
    text = "Error: Failed to create adapter: tun device creation failed";
  for (char& c : text)
    if (c == '|') c = '\n';
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void print_last_words() { print_env_lines("QRB_STANDIN_LAST_WORDS"); }

int answer_control(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 5 || args[0] != "-o" || args[1] != "json" || args[2] != "-p")
    return usage_error("unexpected arguments");
  const std::string& word = args[4];
  if (word != "node" && word != "peer" && word != "route" && word != "stats")
    return usage_error("unrecognized subcommand");
  const std::string& portal = args[3];
  const auto colon = portal.rfind(':');
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  const std::string host = portal.substr(0, colon);
  const long port = colon == std::string::npos ? -1 : std::strtol(portal.c_str() + colon + 1, nullptr, 10);
  // The range is checked before the cast to 16 bits, which would turn 65616 into 80. inet_pton
  // takes dotted IPv4 only, so host names are refused.
  if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
    return usage_error("invalid rpc portal address");
  addr.sin_port = htons(static_cast<std::uint16_t>(port));

  const std::string scenario = env_or("QRB_STANDIN_CLI", "query");
  if (scenario == "hang") hang();
  if (scenario == "fail") {
    std::fputs("boom\n", stderr);
    return 1;
  }
  if (scenario == "empty") return 0;
  if (scenario == "garbage") {
    std::fputs("<html>portal says hello</html>\n", stdout);
    return 0;
  }

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "Error: failed to connect to rpc portal %s: %s (os error %d)\n", portal.c_str(),
                 std::strerror(errno), errno);
    return 1;
  }
  // The shutdown that follows ends the sending half only, so the answer can still be read.
  write_all(fd, word + "\n");
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (answer.empty()) {
    std::fputs("Error: rpc portal closed the connection: connection reset\n", stderr);
    return 1;
  }
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace qrb::standin
