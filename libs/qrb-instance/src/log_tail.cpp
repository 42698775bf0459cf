#include "qrb/instance/log_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "qrb/config/text.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::instance {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

Result<LogTail, std::error_code> tail_lines(const std::filesystem::path& path, std::uint64_t n) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_error());
  auto length = static_cast<std::uint64_t>(st.st_size);
  bool windowed = length > kLogTailWindow;
  if (windowed && ::lseek(fd, static_cast<off_t>(length - kLogTailWindow), SEEK_SET) < 0)
    return fail(last_error());
  n = std::clamp<std::uint64_t>(n, 1, kLogTailMaxLines);

  // The file may still be growing: never hold more than the window.
  std::string bytes(kLogTailWindow, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(last_error());
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  std::string text = platform::lossy_utf8(bytes);

  std::vector<std::string_view> pieces;
  std::string_view rest(text);
  for (;;) {
    auto nl = rest.find('\n');
    pieces.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::size_t first = windowed ? 1 : 0;  // the window starts inside a line
  std::size_t last = pieces.size();
  if (last > first && config::is_blank(pieces[last - 1])) --last;

  std::size_t left = last > first ? last - first : 0;
  LogTail tail;
  tail.truncated = left > n || windowed;
  std::size_t keep = std::min<std::size_t>(left, n);
  for (std::size_t i = last - keep; i < last; ++i) {
    std::string_view line = pieces[i];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    tail.lines.emplace_back(line);
  }
  return tail;
}

}  // namespace qrb::instance
