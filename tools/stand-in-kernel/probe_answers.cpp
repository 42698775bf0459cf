/*
 * Produces the replies to help and version requests, with the output stream, text and exit code
 * taken from environment variables at each call. mode_of classifies the command line first, and
 * the caller then picks the matching answer function. Each of those either hangs before printing
 * anything or writes its text and returns the configured code.
 */
#include "probe_answers.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qrb::standin {

namespace {

// The fallback applies only when the variable is unset; one set to an empty string is returned as
// empty.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::move(fallback);
}

int exit_code() { return std::atoi(env_or("QRB_STANDIN_EXIT", "0").c_str()); }

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Empty pieces are dropped, so "--a,,--b," gives two entries.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    // The last piece ends at the text's end; start then becomes size + 1, which stops the loop.
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

constexpr const char* kDefaultFlags =
    "--config-file,--network-name,--network-secret,--ipv4,--dhcp,--peers,--listeners,--rpc-portal,"
    "--rpc-portal-whitelist,--dev-name,--disable-env-parsing,--no-tun,--socks5,--mtu,--hostname,"
    "--default-protocol,--enable-exit-node,--multi-thread";

// Laid out like a clap help page: options with values, short aliases, defaults in brackets.
std::string help_text(std::string_view program) {
  std::string text =
      "A full meshed p2p VPN (stand-in)\n\nUsage: " + std::string(program) + " [OPTIONS]\n\nOptions:\n";
  for (const auto& flag : split_commas(env_or("QRB_STANDIN_HELP_FLAGS", kDefaultFlags))) {
    // Drops the leading dashes for the description: --mtu reads "sets mtu".
    text += "      " + flag + " <VALUE>\n          sets " + flag.substr(flag.find_first_not_of('-')) +
            " [default: none]\n";
  }
  // These two options are listed whatever flags the variable names.
  text +=
      "  -h, --help\n          Print help (see a summary with '-h')\n  -V, --version\n          Print "
      "version\n";
  return text;
}

void put(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

// A mode that matches no branch, such as "silent", prints nothing but still returns the configured
// exit code.
int answer_help(std::string_view program) {
  std::string how = env_or("QRB_STANDIN_HELP", "stdout");
  if (how == "hang") hang();
  if (how == "stdout")
    put(stdout, help_text(program));
  else if (how == "stderr")
    put(stderr, help_text(program));
  else if (how == "blanks")
    put(stdout, "  \n\n\t \n");
  else if (how == "noflags")
    put(stdout, "usage: " + std::string(program) + " [options]\n  -h  help\n");
  return exit_code();
}

int answer_version(std::string_view program) {
  std::string how = env_or("QRB_STANDIN_V", "stdout");
  if (how == "hang") hang();
  // The line feed is added to an overriding text too, so an empty override prints a blank line.
  std::string text = env_or("QRB_STANDIN_VERSION", std::string(program) + " 2.6.4-standin") + "\n";
  if (how == "stdout")
    put(stdout, text);
  else if (how == "stderr")
    put(stderr, text);
  return exit_code();
}

Mode mode_of(int argc, char** argv) {
  // The flag counts only as the sole argument; "--help -c x" is Other and runs the program
  // normally.
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h") return Mode::Help;
    if (arg == "-V" || arg == "--version") return Mode::Version;
  }
  return Mode::Other;
}

}  // namespace qrb::standin
