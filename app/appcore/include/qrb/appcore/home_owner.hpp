#pragma once
// An elevated copy works in the invoking user's home folder; what it creates there must stay
// writable for that user's next unelevated run.
#include <filesystem>

namespace qrb::appcore {

// When this process runs as root and `home` belongs to another user, gives every entry under
// `home` (the folder itself included) that root owns to the folder's owner and group. Links
// are changed themselves, never followed. Failures are skipped.
void give_home_to_owner(const std::filesystem::path& home);

}  // namespace qrb::appcore
