// The exit threads against an event loop that ends for another reason (a logout, SIGTERM) while
// the resume's start is still under way: the owner's end waits for them, so nothing they use is
// freed under them (run this under ThreadSanitizer or AddressSanitizer to see it).
#include "qrb/appcore/program_exit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "backend_fixture.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/last_running.hpp"
#include "qrb/kernel/probe_runner.hpp"

namespace qrb::appcore {
namespace {

using namespace std::chrono_literals;

// The kernel's probe takes its time, so the resume's first start is long under way.
class SlowProbes final : public kernel::ProbeRunner {
 public:
  Result<kernel::ProbeOutput, kernel::ProbeRunError> run(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args) override {
    entered.store(true);
    std::this_thread::sleep_for(600ms);
    return real_.run(program, args);
  }
  std::atomic<bool> entered{false};

 private:
  kernel::SpawnProbeRunner real_;
};

class ProgramExitEnd : public ipc::testing::BackendTest {
 protected:
  ProgramExitEnd() { runtime_.probes = probes_; }
  void SetUp() override {
    BackendTest::SetUp();
    auto s = backend_->lock();
    auto g = s->store.load_global();
    ASSERT_TRUE(g);
    g->resume_on_launch = true;  // so the exit's snapshot names what ran
    ASSERT_TRUE(s->store.save_global(*g));
  }

  std::string create(const std::string& name) {
    ipc::CreateInstanceInput in;
    in.name = name;
    in.secret = "team-secret";
    in.kind = config::InstanceKind::Relay;
    config::ListenersSection l;
    l.tcp = l.udp = ipc::testing::listener_port();
    in.listeners = l;
    auto v = ipc::create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    return v ? v->id : std::string();
  }
  std::vector<std::string> snapshot_ids() {
    std::ifstream in(ipc::last_running_path(home_));
    auto snapshot = ipc::parse_last_running(std::string((std::istreambuf_iterator<char>(in)), {}));
    return snapshot ? snapshot->ids : std::vector<std::string>{"(no snapshot)"};
  }

  std::shared_ptr<SlowProbes> probes_ = std::make_shared<SlowProbes>();
};

enum class Path { Quit, LeavingKernels };

class ProgramExitEndPath : public ProgramExitEnd, public ::testing::WithParamInterface<Path> {};

// Either exit path, requested while the resume starts the last run's instance, then the owner's
// end at once: the exit runs to its end first (the resume's start finished, the snapshot taken,
// the exit asked for once), and the instance is left as that path leaves it.
TEST_P(ProgramExitEndPath, TheOwnersEndDuringAResumeStartWaitsForTheExitUnderWay) {
  const Path path = GetParam();
  const auto resumed = create("resumed");
  backend_->lock()->resume_queue = {resumed};
  std::shared_ptr<ipc::SharedBackend> shared = std::move(backend_);
  std::atomic<int> exits{0};
  std::atomic<int> code{-1};
  auto exit = std::make_unique<ProgramExit>(shared, [&](int c) {
    code = c;
    ++exits;
  });
  auto resume = ipc::start_resume(shared);
  ASSERT_TRUE(resume) << resume.error();
  exit->set_resume(std::move(*resume));
  for (int i = 0; i < 500 && !probes_->entered.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(probes_->entered.load());
  const auto started = path == Path::Quit ? exit->quit() : exit->exit_leaving_kernels(0ms);
  ASSERT_TRUE(started) << started.error();
  exit.reset();  // the event loop ended meanwhile: the owner goes now

  EXPECT_EQ(exits.load(), 1);
  EXPECT_EQ(code.load(), 0);
  EXPECT_EQ(snapshot_ids(), std::vector<std::string>{resumed});
  {
    auto s = shared->lock();
    EXPECT_TRUE(s->resume_queue.empty());
    EXPECT_EQ(s->manager->is_running(resumed), path == Path::LeavingKernels);
  }
  ipc::stop_all_and_exit(shared.get(), {});
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramExitEndPath, ::testing::Values(Path::Quit, Path::LeavingKernels),
                         [](const auto& info) {
                           return info.param == Path::Quit ? "Quit" : "LeavingKernels";
                         });

}  // namespace
}  // namespace qrb::appcore
