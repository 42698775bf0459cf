#pragma once
// A home folder with the stand-in kernel installed, a manager over it, and a clock whose
// monotonic time the test can move forward while its sleeps stay real.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "qrb/config/instance_config.hpp"
#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/instance_start.hpp"
#include "qrb/instance/runtime_deps.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/testing/clocks.hpp"
#include "qrb/testing/port_claims.hpp"
#include "temp_dir.hpp"

namespace qrb::instance::testing {

using qrb::testkit::JumpClock;

// Sets a stand-in variable for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class RuntimeTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    store_.emplace(root_ / ".quorbel");
    ASSERT_TRUE(store_->ensure_layout());
    const fs::path kit = QRB_STANDIN_DIR;
    auto k = kernel::install_imported_kernel(kernel::KernelStore(store_->kernels_dir()), "2.6.4",
                                             config::KernelChannel::Stable, kit / "easytier-core",
                                             kit / "easytier-cli");
    ASSERT_TRUE(k) << k.error();
    m_ = make_manager();
    deps_.clock = &clock_;
  }
  void TearDown() override {
    m_.reset();  // ends every kernel it started
    for (const char* v : {"QRB_STANDIN_RUN", "QRB_STANDIN_PRINT", "QRB_STANDIN_LAST_WORDS", "QRB_STANDIN_CLI",
                          "QRB_STANDIN_RPC", "QRB_STANDIN_ANSWERS"})
      ::unsetenv(v);
    TempDir::TearDown();
  }

  std::unique_ptr<InstanceManager> make_manager() {
    ManagerOptions options;
    options.secrets = store_->secret_store(root_ / "secret.key");
    options.port_probe = claimed_port_probe();
    auto m = InstanceManager::create(*store_, std::move(options));
    EXPECT_TRUE(m) << m.error();
    return m ? std::move(m).value() : nullptr;
  }

  config::InstanceConfig new_instance(const std::string& name,
                                      config::InstanceKind kind = config::InstanceKind::Relay) {
    auto c = config::InstanceConfig::create(name);
    c.kind = kind;
    c.network.name = "team";
    if (kind != config::InstanceKind::Relay) c.network.ipv4 = "10.144.144.9";
    c.listeners.tcp = ephemeral_port();
    c.listeners.udp = c.listeners.tcp;
    auto saved = save_new_instance(*m_, c, " s3cret ");
    EXPECT_TRUE(saved) << saved.error();
    return saved.value_or(c);
  }

  std::string log_of(const std::string& id) {
    auto it = m_->processes().find(id);
    return it == m_->processes().end() ? std::string() : slurp(it->second.log_path);
  }

  std::optional<config::ConfigStore> store_;
  std::unique_ptr<InstanceManager> m_;
  JumpClock clock_;
  RuntimeDeps deps_;
};

}  // namespace qrb::instance::testing
