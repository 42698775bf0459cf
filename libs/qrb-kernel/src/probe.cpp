/*
 * Runs a kernel's core program to learn which options it knows and which version it is.
 * probe_capabilities works on an installed kernel: it collects the long flags from the --help
 * output and stores them in the capability file and then in the manifest, from which
 * capability_set rebuilds the set. probe_version runs -V on a given path and stores nothing. Both
 * search the joined output for a missing library before trying to make sense of it.
 */
#include "qrb/kernel/probe.hpp"

#include <algorithm>
#include <optional>

#include "qrb/config/text.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::kernel {

namespace {

// The dynamic loader's words and exit status when a shared library the program needs is missing.
constexpr std::string_view kLoaderPhrase = "error while loading shared libraries: ";
constexpr int kLoaderExitStatus = 127;

// Capitals, '_' and '=' are not included, so a flag ends there: "--dev-name=x" yields
// "--dev-name".
bool is_flag_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Help or errors may arrive on either stream, so both are searched, standard output first, with
// nothing put between them.
std::string joined_output(const ProbeOutput& output) {
  return platform::lossy_utf8(output.out) + platform::lossy_utf8(output.err);
}

std::string timeout_text(std::string_view arg, std::int64_t limit_ms) {
  return std::string(arg) + " 运行超时（" + std::to_string(limit_ms) + " ms 内未结束），已终止进程";
}

// The library the loader names ("…: error while loading shared libraries: libssl.so.3: cannot
// open shared object file…"), when the program ended the loader's way.
std::optional<std::string> missing_library(const ProbeOutput& output, std::string_view text) {
  // Status and phrase must both match, since a program could produce either one by itself.
  if (output.exit_code != kLoaderExitStatus) return std::nullopt;
  const auto at = text.find(kLoaderPhrase);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kLoaderPhrase.size());
  // Cuts at the first colon or line end. A find without a match gives npos, the largest value, so
  // min picks the other one, and with neither present the whole rest is kept.
  rest = rest.substr(0, std::min(rest.find(':'), rest.find('\n')));
  rest = config::trim_unicode(rest);
  if (rest.empty() || rest.size() > 200) return std::nullopt;
  return std::string(rest);
}

std::string missing_library_text(const std::string& library) {
  return "系统缺少内核需要的共享库 " + library +
         "（加载器报告 error while loading shared libraries，exit=127）。" + "安装提供该库的系统软件包后重试";
}

std::string silent_text(int exit_code) {
  if (exit_code != 0) return "无任何输出（exit=" + std::to_string(exit_code) + "），二进制可能损坏或不可执行";
  return "无任何输出（exit=0），该二进制可能不支持 --help";
}

// One flag per line in the set's order, with no line end after the last.
KernelResult<void> write_cap_file(const platform::HeldDir& entry, const CapabilitySet& set) {
  std::string text;
  for (const auto& flag : set) {
    if (!text.empty()) text.push_back('\n');
    text += flag;
  }
  // Two probes of one kernel may write at once; each renames a whole file over the other's.
  if (auto failed = entry.write_atomic(kCapFile, text, platform::kDefaultFileMode))
    return fail(KernelError::io(failed.path, failed.ec));
  return {};
}

}  // namespace

// Collects each run of flag bytes that follows "--", wherever it stands in the text, and a
// repeated flag is kept once. "-c, --config-server <X>" gives just "--config-server".
CapabilitySet parse_long_flags(std::string_view s) {
  CapabilitySet set;
  std::size_t i = 0;
  while (i + 2 < s.size()) {
    if (s[i] != '-' || s[i + 1] != '-') {
      ++i;
      continue;
    }
    std::size_t j = i + 2;
    while (j < s.size() && is_flag_byte(s[j])) ++j;
    std::size_t tail = j - (i + 2);
    // A single byte after the dashes is not enough, so "--v" is dropped. Trailing dashes are then
    // cut: "--no-" becomes "--no", while a ruler such as "-----" shrinks to nothing and fails the
    // size test.
    if (tail >= 2) {
      std::string_view token = s.substr(i, j - i);
      while (!token.empty() && token.back() == '-') token.remove_suffix(1);
      if (token.size() >= 3) set.emplace(token);
    }
    // Continues behind the run, so dashes inside a flag do not start another one. Either way i
    // moves on by at least two, which keeps the loop finite.
    i = tail == 0 ? i + 2 : j;
  }
  return set;
}

KernelResult<CapabilitySet> probe_capabilities(const KernelStore& store, std::string_view version,
                                               ProbeRunner& runner) {
  QRB_ASSIGN(InstalledKernel kernel, load_installed_kernel(store, version));
  const fs::path core = kernel.core_path();
  auto output = runner.run(core, {"--help"});
  if (!output) {
    const ProbeRunError& e = output.error();
    if (e.kind == ProbeRunError::Kind::TimedOut)
      return fail(KernelError::probe(core, timeout_text("--help", e.limit_ms)));
    return fail(KernelError::probe(core, e.os_error));
  }
  // The tests run from the most specific cause to the least: missing library, no output, no flags.
  // The exit code alone fails nothing, so help printed with a nonzero status is still accepted.
  std::string text = joined_output(*output);
  if (auto library = missing_library(*output, text))
    return fail(KernelError::probe(core, missing_library_text(*library)));
  if (config::is_blank(text)) return fail(KernelError::probe(core, silent_text(output->exit_code)));
  CapabilitySet set = parse_long_flags(text);
  if (set.empty()) return fail(KernelError::probe(core, "no long flags found in --help output"));
  // Opened only after the program has ended, so a kernel removed during the run gives an error
  // here instead of being written to. The capability file goes first, and if it fails the manifest
  // keeps its old list.
  QRB_ASSIGN(platform::HeldDir entry, hold_entry(store, version));
  QRB_TRY(write_cap_file(entry, set));
  kernel.manifest.capabilities = capability_list(set);
  QRB_TRY(write_manifest(kernel.manifest, entry));
  return set;
}

CapabilitySet capability_set(const InstalledKernel& kernel) {
  return CapabilitySet(kernel.manifest.capabilities.begin(), kernel.manifest.capabilities.end());
}

std::vector<std::string> capability_list(const CapabilitySet& set) { return {set.begin(), set.end()}; }

// The whole flag must match; a longer flag that starts the same way does not count.
bool supports_disable_env_parsing(const CapabilitySet& set) { return set.contains("--disable-env-parsing"); }
bool supports_rpc_portal_whitelist(const CapabilitySet& set) {
  return set.contains("--rpc-portal-whitelist");
}
bool supports_dev_name(const CapabilitySet& set) { return set.contains("--dev-name"); }

// Returns the first word that normalises as a version. From "easytier-core 2.4.5-abc" the first
// word is passed over because it does not start with a digit, and the second is cut to "2.4.5". A
// leading 'v' also rules a word out.
std::optional<std::string> parse_version_output(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    // next_char moves i past a whole character, so its start is kept to end the token before the
    // space.
    std::size_t at = i;
    bool space = config::is_unicode_space(config::next_char(text, i));
    if (space && start != std::string_view::npos) {
      tokens.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  for (std::string_view token : tokens) {
    if (token.front() < '0' || token.front() > '9') continue;
    // Build and pre-release suffixes go first; what is left must be digits and dots only.
    token = token.substr(0, token.find_first_of("-+"));
    if (token.find_first_not_of("0123456789.") != std::string_view::npos) continue;
    if (auto v = normalize_version(token)) return *v;
  }
  return std::nullopt;
}

// The exit code is consulted only for the missing library test, so a version printed with a
// nonzero status still counts.
KernelResult<std::string> probe_version(const fs::path& core, ProbeRunner& runner) {
  auto output = runner.run(core, {"-V"});
  if (!output) {
    const ProbeRunError& e = output.error();
    if (e.kind == ProbeRunError::Kind::TimedOut)
      return fail(KernelError::probe(core, timeout_text("-V", e.limit_ms)));
    return fail(KernelError::probe(core, "-V 执行失败: " + e.os_error));
  }
  std::string text = joined_output(*output);
  if (auto library = missing_library(*output, text))
    return fail(KernelError::probe(core, missing_library_text(*library)));
  if (auto version = parse_version_output(text)) return *version;
  return fail(
      KernelError::probe(core, "无法从 -V 输出识别版本号: " + std::string(config::trim_unicode(text))));
}

}  // namespace qrb::kernel
