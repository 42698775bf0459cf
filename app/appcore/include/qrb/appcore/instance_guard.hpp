#pragma once
// Where the single-instance guard listens: one address per user the program serves. An
// elevated copy works on the invoking user's home folder, so it serves that folder's owner and
// listens where that user's own launches look, in that user's private folder.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/result.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::appcore {

struct ServedUser {
  uid_t uid = 0;
  gid_t gid = 0;
  friend bool operator==(const ServedUser&, const ServedUser&) = default;
};

// The effective user; for root, the owner of the folder that holds `home` (the rule by which
// an elevated copy gives its files back), unless that is root too or cannot be read.
ServedUser served_user(const std::optional<std::filesystem::path>& home);

// The guard's socket path for `user`. For the effective user, inside its private folder; for a
// user served by root, inside that user's private folder, made (0700, owned by that user) when
// missing and refused when it is a link or belongs to anyone else.
Result<std::filesystem::path, std::string> guard_socket(const ServedUser& user);

// The folder that holds the guard's socket for `user`, held open, checked as guard_socket says.
Result<platform::HeldDir, std::string> hold_guard_dir(const ServedUser& user);

// The socket's name in that folder.
inline constexpr std::string_view kGuardSocketName = "instance.sock";

// Listens on the guard's socket for `user`: a socket left there by a copy that ended is removed
// and the new one bound in the held folder, never through its path, and given to `user` when
// that is not the effective user. The listening descriptor, or why not.
Result<platform::UniqueFd, std::string> listen_guard(const ServedUser& user);

}  // namespace qrb::appcore
