#pragma once
// A named network namespace of the test's own (`ip netns add`), and a program runner that runs
// every program inside it, so firewall applies never reach the machine's own tables.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qrb/platform/program_runner.hpp"

namespace qrb::testkit {

class NamespaceRunner final : public platform::ProgramRunner {
 public:
  explicit NamespaceRunner(std::string ns) : ns_(std::move(ns)) {}
  Result<platform::ProgramRun, platform::ProgramError> run(const platform::ProgramSpec& spec) override {
    platform::ProgramSpec s = spec;
    s.program = "ip";
    s.search_path = true;
    s.args = {"netns", "exec", ns_, spec.program.string()};
    s.args.insert(s.args.end(), spec.args.begin(), spec.args.end());
    return platform::run_program(s);
  }

 private:
  std::string ns_;
};

// Added when made, deleted when it goes; `added()` says whether `ip netns add` succeeded.
class NetworkNamespace {
 public:
  explicit NetworkNamespace(const std::string& prefix) : name_(prefix + std::to_string(::getpid())) {
    added_ = std::system(("ip netns add " + name_).c_str()) == 0;
  }
  ~NetworkNamespace() {
    if (added_) (void)std::system(("ip netns del " + name_ + " 2>/dev/null").c_str());
  }
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& name() const { return name_; }
  bool added() const { return added_; }

 private:
  std::string name_;
  bool added_ = false;
};

}  // namespace qrb::testkit
