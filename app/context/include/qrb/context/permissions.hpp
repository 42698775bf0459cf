#pragma once
// Which commands of the shell's own modules the page may call. The program's own commands are
// never looked up here.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrb::context {

struct PermissionEntry {
  std::string_view module;
  std::string_view command;
  std::string_view window_pattern;  // a glob over window labels
};

enum class PermissionVerdict { Allowed, UnknownCommand, NotGranted, RemoteOrigin };

class PermissionTable {
 public:
  PermissionTable();

  // Entries sorted by module, then command.
  std::span<const PermissionEntry> entries() const { return entries_; }

  // `name` is "<module>|<command>"; `local_origin` is false for any page not served from the
  // program's own assets.
  PermissionVerdict check(std::string_view window_label, bool local_origin, std::string_view name) const;

 private:
  std::vector<PermissionEntry> entries_;
};

// The shell's text for a refused call.
std::string permission_refusal_text(PermissionVerdict v, std::string_view name);

// `*` any run, `?` one character; everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace qrb::context
