#pragma once
// The command table on a throw-away home, as the window's page reaches the backend.
#include <stdlib.h>

#include <memory>
#include <string>

#include "bench_kit.hpp"
#include "qrb/commands/command_table.hpp"
#include "qrb/commands/recording_shell.hpp"

namespace qrb::bench {

class CommandBench {
 public:
  explicit CommandBench(const std::string& prefix) : home(prefix), store(init_store(home)) {
    shared = home.start_backend(store);
    if (shared) table.manage(shared);
  }
  ~CommandBench() {
    table.manage(nullptr);
    shared.reset();
  }
  CommandBench(const CommandBench&) = delete;
  CommandBench& operator=(const CommandBench&) = delete;

  // False when the backend did not open (already printed).
  bool ready() const { return shared != nullptr; }

  BenchHome home;
  const config::ConfigStore store;
  std::shared_ptr<ipc::SharedBackend> shared;
  commands::RecordingShell shell;
  commands::CommandTable table{shell};

 private:
  static config::ConfigStore init_store(const BenchHome& home) {
    // The single-instance and runtime files stay inside the throw-away home.
    ::setenv("XDG_RUNTIME_DIR", home.root().c_str(), 1);
    return config::ConfigStore(home.home());
  }
};

}  // namespace qrb::bench
