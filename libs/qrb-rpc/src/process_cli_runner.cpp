// The control tool as a child process: argv only, stdin from /dev/null, both outputs piped.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/program_runner.hpp"
#include "qrb/rpc/client.hpp"

namespace qrb::rpc {
namespace {

std::string os_text(int err) { return platform::error_text(std::error_code(err, std::generic_category())); }

// One pipe's bytes; shared so a reader may outlive a call that gave up on it.
struct PipeBuffer {
  std::string bytes;
};

void read_to_end(int fd, PipeBuffer& buf) {
  char chunk[4096];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buf.bytes.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of the pipe, or a read error: keep what came before it
    }
  }
  ::close(fd);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The tool leads its own process group, so killing it also ends anything it started.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

Result<Spawned, std::string> spawn_tool(const RpcContext& ctx, std::string_view word) {
  auto started = platform::spawn_piped(ctx.cli_path, cli_arguments(ctx, word), false, false);
  if (!started) return fail(os_text(started.error()));
  return Spawned{started->pid, started->out_fd, started->err_fd};
}

}  // namespace

Result<std::thread, std::string> start_std_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return fail(platform::error_text(e.code()));
  }
}

Result<Json, RpcError> ProcessCliRunner::run(const RpcContext& ctx, std::string_view word) {
  auto spawned = spawn_tool(ctx, word);
  if (!spawned) return fail(RpcError::spawn(spawned.error()));
  const Spawned child = *spawned;

  auto out_buf = std::make_shared<PipeBuffer>();
  auto err_buf = std::make_shared<PipeBuffer>();
  auto out_thread = start_thread_([fd = child.out_fd, out_buf] { read_to_end(fd, *out_buf); });
  if (!out_thread) {
    // Without its readers the tool could block on a full pipe: end it rather than wait.
    kill_and_reap(child.pid);
    ::close(child.out_fd);
    ::close(child.err_fd);
    return fail(RpcError::spawn(out_thread.error()));
  }
  auto err_thread = start_thread_([fd = child.err_fd, err_buf] { read_to_end(fd, *err_buf); });
  if (!err_thread) {
    kill_and_reap(child.pid);
    ::close(child.err_fd);
    out_thread->join();  // the pipe closed with the tool, so this reader ends now
    return fail(RpcError::spawn(err_thread.error()));
  }

  const std::int64_t deadline = clock_.monotonic_ms() + static_cast<std::int64_t>(ctx.timeout_ms);
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      const std::string text = os_text(errno);
      out_thread->detach();
      err_thread->detach();
      return fail(RpcError::spawn(text));
    }
    if (clock_.monotonic_ms() < deadline) {
      clock_.sleep_ms(10);
      continue;
    }
    kill_and_reap(child.pid);
    // The readers end by themselves once the pipes close; their bytes are not wanted.
    out_thread->detach();
    err_thread->detach();
    return fail(RpcError::timeout(ctx.timeout_ms));
  }
  out_thread->join();
  err_thread->join();
  return interpret_cli_output(exit_code_of(status), out_buf->bytes, err_buf->bytes);
}

}  // namespace qrb::rpc
