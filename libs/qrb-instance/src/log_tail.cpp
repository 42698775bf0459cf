/*
 * Reads the last lines of a log while holding no more of it than a fixed window. The path overload
 * opens the parent directory beneath a given root and hands over to the directory overload, which
 * opens the file and passes the descriptor to tail_of. There the file is checked, its last window
 * is read and cut at line breaks, and the wanted lines are copied out. Failed system calls come
 * back as error codes.
 */
#include "qrb/instance/log_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "qrb/config/text.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::instance {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The last lines of the log open as `fd`, checked first as a regular file.
Result<LogTail, std::error_code> tail_of(const platform::UniqueFd& file, std::uint64_t n) {
  const int fd = file.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_error());
  if (S_ISDIR(st.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return fail(std::make_error_code(std::errc::invalid_argument));
  auto length = static_cast<std::uint64_t>(st.st_size);
  bool windowed = length > kLogTailWindow;
  if (windowed && ::lseek(fd, static_cast<off_t>(length - kLogTailWindow), SEEK_SET) < 0)
    return fail(last_error());
  // A request for 0 lines is raised to 1.
  n = std::clamp<std::uint64_t>(n, 1, kLogTailMaxLines);

  // The file may still be growing: never hold more than the window.
  std::string bytes(kLogTailWindow, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read broken off by a signal is tried again. A result of 0 is the file's end, which may
    // come early if the log has shrunk since fstat.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(last_error());
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  std::string text = platform::lossy_utf8(bytes);

  // The pieces are views into text, which must stay unchanged until the lines are copied out.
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
  // A log ending in a line break leaves an empty last piece, which is not counted as a line.
  if (last > first && config::is_blank(pieces[last - 1])) --last;

  // For "a\nb\nc\n" and n = 2, last and left are both 3, so b and c are kept and truncated is set.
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

}  // namespace

Result<LogTail, std::error_code> tail_lines(const platform::HeldDir& dir, const std::filesystem::path& rel,
                                            std::uint64_t n) {
  // Opened first, then looked at: a link or a pipe put in the log's place meanwhile is neither
  // followed nor waited on.
  auto fd = dir.open_file(rel, platform::FileAccess::Read);
  if (!fd) return fail(fd.error().ec);
  return tail_of(*fd, n);
}

Result<LogTail, std::error_code> tail_lines(const std::filesystem::path& path, std::uint64_t n,
                                            const std::filesystem::path& beneath) {
  if (!path.has_filename()) return fail(std::make_error_code(std::errc::invalid_argument));
  auto dir = platform::HeldDir::open(path.parent_path(), beneath);
  if (!dir) return fail(dir.error().ec);
  return tail_lines(*dir, path.filename(), n);
}

}  // namespace qrb::instance
