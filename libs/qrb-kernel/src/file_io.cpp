#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qrb::kernel {

void read_chunks(const std::filesystem::path& path, const std::function<void(std::string_view)>& sink,
                 std::error_code& ec) {
  ec.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = {errno, std::generic_category()};
    return;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = {errno, std::generic_category()};
      break;
    }
    if (n == 0) break;
    sink(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  ::close(fd);
}

std::string read_whole_file(const std::filesystem::path& path, std::error_code& ec) {
  std::string out;
  read_chunks(path, [&](std::string_view chunk) { out.append(chunk); }, ec);
  if (ec) out.clear();
  return out;
}

}  // namespace qrb::kernel
