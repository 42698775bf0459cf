#pragma once
// A temporary home with a kernel store, the stand-in kernel programs and recording fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qrb/kernel/install.hpp"
#include "qrb/kernel/kernel_backend.hpp"
#include "qrb/kernel/probe_runner.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::kernel::testing {

namespace fs = std::filesystem;

// The tests hold no backend lock: each step, locked or released, simply runs.
inline void run_here(const std::function<void()>& step) { step(); }

inline fs::path standin_core() { return fs::path(QRB_STANDIN_DIR) / "easytier-core"; }
inline fs::path standin_cli() { return fs::path(QRB_STANDIN_DIR) / "easytier-cli"; }

// Sets (or clears) one variable for the life of the object; the stand-ins read theirs at start.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer getenv
  // returned. A null value clears the variable. The name is kept as a pointer, so it must outlive
  // the object; a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // A variable that was set but empty is restored as empty, and one that was absent is removed
  // again.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Event {
  std::string level, kind, instance_name, text;
  friend bool operator==(const Event&, const Event&) = default;
};

// Lets a failed comparison print events in readable form, such as "info/start/home: text".
inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.level << "/" << e.kind << "/" << e.instance_name << ": " << e.text;
}

class RecordingSink final : public KernelEventSink {
 public:
  void record(std::string_view level, std::string_view kind, std::string_view instance_name,
              std::string text) override {
    // The views are copied into strings because they may not outlive the call.
    events.push_back({std::string(level), std::string(kind), std::string(instance_name), std::move(text)});
  }
  std::vector<Event> events;
};

class FakeInstances final : public InstanceKernelUsage {
 public:
  Result<std::vector<InstanceKernelRef>, config::ApiError> load_instance_configs() override { return refs; }
  // The set's default comparison takes only std::string, so the view is converted for the lookup.
  bool is_running(std::string_view id) override { return running.contains(std::string(id)); }
  std::vector<InstanceKernelRef> refs;
  std::set<std::string> running;
};

// Answers every run with one scripted result, remembering the argv it was given.
class ScriptedRunner final : public ProbeRunner {
 public:
  explicit ScriptedRunner(Result<ProbeOutput, ProbeRunError> answer) : answer_(std::move(answer)) {}
  Result<ProbeOutput, ProbeRunError> run(const fs::path& program,
                                         const std::vector<std::string>& args) override {
    // The program goes first and the arguments follow, so run("/k/core", {"-V"}) is stored as
    // {"/k/core", "-V"}.
    calls.push_back({program.string()});
    calls.back().insert(calls.back().end(), args.begin(), args.end());
    return answer_;
  }
  std::vector<std::vector<std::string>> calls;

 private:
  Result<ProbeOutput, ProbeRunError> answer_;
};

class KernelHome : public config::testing::TempHome {
 protected:
  // The base must set up first, as store() belongs to it. A fatal failure here keeps the test body
  // from running.
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(store().ensure_layout());
  }

  KernelStore kernels() const { return KernelStore(store().kernels_dir()); }

  // A folder as a user would pick it: the two stand-in programs under their release names.
  fs::path make_kit(const std::string& name) const {
    fs::path kit = root_ / "kits" / name;
    fs::create_directories(kit);
    // copy_file throws if the target exists, so a kit name can be used only once per test.
    fs::copy_file(standin_core(), kit / "easytier-core");
    fs::copy_file(standin_cli(), kit / "easytier-cli");
    return kit;
  }

  InstalledKernel import(const std::string& version, KernelOrigin origin = KernelOrigin::Local) {
    // The counter keeps kit folders apart even when one version is imported twice: kit-2.6.4-0,
    // then kit-2.6.4-1.
    fs::path kit = make_kit("kit-" + version + "-" + std::to_string(kits_++));
    auto k = install_kernel(kernels(), version, origin, KernelChannel::Stable, kit / "easytier-core",
                            kit / "easytier-cli");
    EXPECT_TRUE(k) << k.error();
    // A failed install is recorded but does not stop the test, which carries on with an empty
    // kernel.
    return k ? *k : InstalledKernel{};
  }

  KernelBackend backend() { return KernelBackend{store(), instances, events, runner}; }

  FakeInstances instances;
  RecordingSink events;
  SpawnProbeRunner runner{std::chrono::milliseconds(3000)};
  int kits_ = 0;
};

}  // namespace qrb::kernel::testing
