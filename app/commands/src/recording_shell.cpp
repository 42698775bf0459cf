/*
 * Stands in for the shell by writing each requested action as a line of text into a list instead
 * of carrying it out. Callers read the whole list or just the lines added since the last take. An
 * error registered under a call's name is returned by the calls that can fail, after they have
 * been recorded. One mutex guards the list, the take position, the errors, the log path and the
 * quit callback.
 */
#include "qrb/commands/recording_shell.hpp"

namespace qrb::commands {

std::vector<std::string> RecordingShell::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

std::vector<std::string> RecordingShell::take_calls() {
  std::lock_guard lk(mu_);
  // With five lines recorded and taken_ at 3, this copies the last two and moves taken_ to 5.
  // Nothing is erased, so calls() still shows all five.
  std::vector<std::string> out(calls_.begin() + static_cast<std::ptrdiff_t>(taken_), calls_.end());
  taken_ = calls_.size();
  return out;
}

void RecordingShell::fail_with(const std::string& call, process::ProcessError error) {
  std::lock_guard lk(mu_);
  // The key is the bare method name, such as open_url, without arguments. A second error for the
  // same name replaces the first.
  failures_.insert_or_assign(call, std::move(error));
}

void RecordingShell::set_log_file(std::optional<std::filesystem::path> path) {
  std::lock_guard lk(mu_);
  log_file_ = std::move(path);
}

void RecordingShell::record(std::string line) {
  std::lock_guard lk(mu_);
  calls_.push_back(std::move(line));
}

std::optional<process::ProcessError> RecordingShell::failure(const std::string& call) const {
  std::lock_guard lk(mu_);
  auto it = failures_.find(call);
  if (it == failures_.end()) return std::nullopt;
  // Returns a copy, so callers may move from it while the entry stays and fails the next call too.
  return it->second;
}

bool RecordingShell::emit(std::string_view event, const std::string& payload_json) {
  record("emit " + std::string(event) + " " + payload_json);
  return true;
}

void RecordingShell::notify_faults(const std::vector<ipc::BackendEvent>& batch) {
  // Records the size of the batch, not its events.
  record("notify_faults " + std::to_string(batch.size()));
}

void RecordingShell::log_line(std::string_view level, std::string_view message) {
  record("log " + std::string(level) + " " + std::string(message));
}

std::optional<std::filesystem::path> RecordingShell::log_file_path() {
  std::lock_guard lk(mu_);
  return log_file_;
}

void RecordingShell::request_quit() {
  record("request_quit");
  std::function<void()> quit;
  {
    std::lock_guard lk(mu_);
    // Copy the callback under the lock but run it after release, so it may call back into this
    // shell without waiting on a mutex its own thread holds.
    quit = on_quit_;
  }
  if (quit) quit();
}

void RecordingShell::on_request_quit(std::function<void()> quit) {
  std::lock_guard lk(mu_);
  on_quit_ = std::move(quit);
}
void RecordingShell::hide_main_window() { record("hide_main_window"); }
void RecordingShell::delayed_exit() { record("delayed_exit"); }

Result<void, process::ProcessError> RecordingShell::run_elevated(const std::vector<std::string>& args) {
  std::string line = "run_elevated";
  // Arguments are joined by single spaces without quoting, so one that contains a space reads like
  // two.
  for (const auto& a : args) line += " " + a;
  // Recording comes before the failure lookup, so a refused call still appears in the list.
  record(std::move(line));
  if (auto f = failure("run_elevated")) return fail(std::move(*f));
  return {};
}

Result<void, process::ProcessError> RecordingShell::open_url(std::string_view url) {
  record("open_url " + std::string(url));
  if (auto f = failure("open_url")) return fail(std::move(*f));
  return {};
}

Result<void, process::ProcessError> RecordingShell::open_folder(const std::filesystem::path& folder) {
  record("open_folder " + folder.string());
  if (auto f = failure("open_folder")) return fail(std::move(*f));
  return {};
}

Result<std::string, process::ProcessError> RecordingShell::open_service_endpoint(std::string_view kind,
                                                                                 std::string_view host,
                                                                                 std::uint16_t port,
                                                                                 std::string_view username) {
  // An empty username leaves a trailing space, as in "open_service_endpoint ssh nas 22 ".
  record("open_service_endpoint " + std::string(kind) + " " + std::string(host) + " " + std::to_string(port) +
         " " + std::string(username));
  // A registered error wins over the check of the kind below.
  if (auto f = failure("open_service_endpoint")) return fail(std::move(*f));
  // Like the real shell, a kind without a client of its own cannot be opened.
  if (kind != "smb" && kind != "ssh" && kind != "rdp" && kind != "http" && kind != "https")
    return fail(process::ProcessError::open_service("不认识的打开方式：" + std::string(kind) +
                                                    "（自定义服务请用「复制地址」）"));
  return "已打开 " + std::string(kind) + " " + std::string(host);
}

}  // namespace qrb::commands
