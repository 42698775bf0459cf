#include "qrb/appcore/home_owner.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace qrb::appcore {

void give_home_to_owner(const std::filesystem::path& home) {
  if (::geteuid() != 0) return;
  struct stat top {};
  // The owner is read from the folder that holds the home (the user's own home directory), so
  // a home folder that root made itself still finds its user.
  auto owner_dir = home.parent_path().empty() ? home : home.parent_path();
  if (::lstat(owner_dir.c_str(), &top) != 0 || top.st_uid == 0) return;
  auto fix = [&](const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && st.st_uid == 0) (void)::lchown(p.c_str(), top.st_uid, top.st_gid);
  };
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(home, ec))) return;
  fix(home);
  for (std::filesystem::recursive_directory_iterator it(home, std::filesystem::directory_options::none, ec),
       end;
       !ec && it != end; it.increment(ec))
    fix(it->path());
}

}  // namespace qrb::appcore
