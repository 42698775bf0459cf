/*
 * Builds a curl command from fixed limits and headers, then adds a GitHub token and a proxy when
 * the context yields them. The token travels as a config line on stdin, because arguments are
 * visible in process listings.
 */
#include "qrb/kernel/transfer_command.hpp"

#include "qrb/config/text.hpp"
#include "qrb/kernel/proxy_discovery.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

std::optional<std::string> bearer_config(std::string_view token) {
  std::string line = "header = \"Authorization: Bearer ";
  for (unsigned char c : token) {
    // A line break would end the header early and let the rest become a header of its own.
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // Inside a quoted curl config value a backslash escapes the next character, so a token a"b is
    // written a\"b and cannot close the quotes early.
    if (c == '"' || c == '\\') line.push_back('\\');
    line.push_back(static_cast<char>(c));
  }
  line += "\"\n";
  return line;
}

ToolCommand curl_command(const TransferContext& ctx) {
  ToolCommand cmd;
  cmd.program = std::string(kCurlProgram);
  cmd.args = {"-S",
              "-L",
              "--fail",
              "--retry",
              "2",
              "--retry-delay",
              "1",
              "--connect-timeout",
              "20",
              "--max-time",
              "600",
              "--speed-limit",
              "1024",
              "--speed-time",
              "30",
              "-H",
              "User-Agent: Quorbel/1.0",
              "-H",
              "Accept: application/vnd.github+json"};

  // A token that is not UTF-8, is blank or holds a control character is dropped, and the request
  // goes out without it.
  if (auto raw = ctx.env("GITHUB_TOKEN"); raw && platform::is_utf8(*raw)) {
    const auto token = config::trim_unicode(*raw);
    if (!token.empty()) {
      if (auto line = bearer_config(token)) {
        cmd.args.insert(cmd.args.end(), {"-K", "-"});
        cmd.stdin_text = std::move(*line);
      }
    }
  }

  if (auto proxy = discover_proxy(ctx)) cmd.args.insert(cmd.args.end(), {"-x", std::move(*proxy)});
  return cmd;
}

}  // namespace qrb::kernel
