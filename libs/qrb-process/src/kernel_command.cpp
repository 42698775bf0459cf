/*
 * Turns the settings of one instance into a LaunchSpec: program, arguments, working folder, log
 * path and the environment names to hold back. It starts nothing. Options that not every kernel
 * knows are added only when the capability set has them; without a kernel the set stays as
 * constructed and the program is not set.
 */
#include "qrb/process/kernel_command.hpp"

#include "qrb/kernel/probe.hpp"
#include "qrb/platform/fs.hpp"

extern char** environ;

namespace qrb::process {

// Keeps ASCII letters, lowered, and digits, then takes the last eight: "AB-12_cdef34" becomes
// "ab12cdef34" and gives "quorbel-12cdef34".
std::string sanitize_dev_name(std::string_view id) {
  std::string kept;
  for (char c : id) {
    if (c >= 'A' && c <= 'Z')
      kept.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      kept.push_back(c);
  }
  if (kept.empty()) return "quorbel-0";
  return "quorbel-" + kept.substr(kept.size() > 8 ? kept.size() - 8 : 0);
}

// Only names are returned, as copies: "ET_A=1" yields "ET_A". A null environment yields an empty
// list.
std::vector<std::string> withheld_env_names(char* const* environment) {
  std::vector<std::string> names;
  for (char* const* e = environment; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    // A name that is not valid UTF-8 is passed through untouched.
    if (name.size() > 2 && name.starts_with("ET_") && platform::is_utf8(name)) names.emplace_back(name);
  }
  return names;
}

LaunchSpec build_kernel_command(const KernelCommandInput& in) { return build_kernel_command(in, environ); }

LaunchSpec build_kernel_command(const KernelCommandInput& in, char* const* environment) {
  kernel::CapabilitySet caps;
  LaunchSpec spec;
  if (in.kernel) {
    caps = kernel::capability_set(*in.kernel);
    spec.program = in.kernel->core_path();
  }
  auto& a = spec.args;
  // The kernel splits -c at commas; the file sits in its working folder, so its name alone does.
  std::string config_arg = platform::display_path(in.config_path);
  // "/data/a,b/net.toml" is passed as "net.toml", which resolves because working_dir below is the
  // file's parent.
  if (config_arg.find(',') != std::string::npos)
    config_arg = platform::display_path(in.config_path.filename());
  a = {"-c", config_arg, "-r", "127.0.0.1:" + std::to_string(in.rpc_port)};
  if (kernel::supports_rpc_portal_whitelist(caps))
    a.insert(a.end(), {"--rpc-portal-whitelist", "127.0.0.1/32"});
  a.insert(a.end(), {"--instance-name", in.instance_id, "--hostname", in.hostname});
  if (kernel::supports_dev_name(caps) && in.kind == config::InstanceKind::Tun)
    a.insert(a.end(), {"--dev-name", in.dev_name.empty() ? sanitize_dev_name(in.instance_id) : in.dev_name});
  if (kernel::supports_disable_env_parsing(caps)) a.push_back("--disable-env-parsing");
  spec.working_dir =
      in.config_path.has_parent_path() ? in.config_path.parent_path() : std::filesystem::path(".");
  spec.log_path = in.log_path;
  // Done whatever the capabilities are, so a kernel without --disable-env-parsing does not inherit
  // these names either.
  spec.env_remove = withheld_env_names(environment);
  return spec;
}

}  // namespace qrb::process
