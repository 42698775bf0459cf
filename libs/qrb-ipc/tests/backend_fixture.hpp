#pragma once
// A backend over a temporary home with the stand-in kernel installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/testing/port_claims.hpp"

namespace qrb::ipc::testing {

namespace fs = std::filesystem;

// A listener port for a test instance: below the system's ephemeral range, whose ports the
// control tool's connections keep busy (TIME_WAIT) and so fail the start's bind check, and
// apart for each test process.
inline std::uint16_t listener_port() {
  static std::uint16_t next = static_cast<std::uint16_t>(22000 + (::getpid() % 1000) * 10);
  return next++;
}

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrb-backend-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("QUORBEL_HOME_OVERRIDE", root_.c_str(), 1);
    home_ = root_ / ".quorbel";
    config::ConfigStore store(home_);
    ASSERT_TRUE(store.ensure_layout());
    // The stand-in programs are built beside the tests (the build names their folder).
    const fs::path kit = QRB_STANDIN_DIR;
    auto k = kernel::install_imported_kernel(kernel::KernelStore(store.kernels_dir()), "2.6.4",
                                             config::KernelChannel::Stable, kit / "easytier-core",
                                             kit / "easytier-cli");
    ASSERT_TRUE(k) << k.error();
    backend_ = init();
  }
  void TearDown() override {
    if (root_.empty()) return;
    backend_.reset();
    ::unsetenv("QUORBEL_HOME_OVERRIDE");
    for (const char* v : {"QRB_STANDIN_RUN", "QRB_STANDIN_CLI"}) ::unsetenv(v);
    fs::remove_all(root_);
  }

  std::unique_ptr<SharedBackend> init() {
    BackendOptions options;
    options.manager.secrets = config::ConfigStore(home_).secret_store(root_ / "secret.key");
    options.manager.port_probe = instance::testing::claimed_port_probe();
    options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
    options.runtime = runtime_;
    options.system = system_;
    auto b = backend_init(std::move(options));
    EXPECT_TRUE(b) << b.error();
    return b ? std::move(b).value() : nullptr;
  }

  // The event-stream texts, oldest first.
  std::vector<std::string> event_texts() const {
    std::vector<std::string> out;
    auto recent = read_recent_events(timeline_path(home_), 200);
    for (auto it = recent.rbegin(); it != recent.rend(); ++it)
      out.push_back(it->level + " " + it->kind + " " + it->instance_name + " " + it->text);
    return out;
  }

  fs::path root_;
  fs::path home_;
  // What the backend is built with; a test sets its clock, control tool or system tools
  // before SetUp runs.
  instance::RuntimeDeps runtime_;
  SystemTools system_;
  std::unique_ptr<SharedBackend> backend_;
};

}  // namespace qrb::ipc::testing
