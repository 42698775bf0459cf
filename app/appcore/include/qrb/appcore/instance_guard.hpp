#pragma once
// Where the single-instance guard listens: one address per user the program serves. An
// elevated copy works on the invoking user's home folder, so it serves that folder's owner and
// listens where that user's own launches look, in that user's private folder.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "qrb/platform/result.hpp"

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

}  // namespace qrb::appcore
