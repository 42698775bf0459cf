#pragma once
// What every backend benchmark sets up the same way: a throw-away home folder, a backend on it
// without a bundled kernel, and the median of repeated timings.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/config_store.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/kernel/install.hpp"

namespace qrb::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median time of `runs` calls of `f`, in milliseconds.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    t.push_back(ms_since(start));
  }
  return median_of(std::move(t));
}

// A temporary folder made the user's home for the run (`<prefix>XXXXXX` under /tmp), removed
// when the benchmark ends.
class BenchHome {
 public:
  explicit BenchHome(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    root_ = ::mkdtemp(tmpl.data());
    ::setenv("QUORBEL_HOME_OVERRIDE", root_.c_str(), 1);
  }
  ~BenchHome() { std::filesystem::remove_all(root_); }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / ".quorbel"; }

  // A backend on this home without a bundled kernel; a failure is printed and comes back empty.
  std::shared_ptr<ipc::SharedBackend> start_backend(const config::ConfigStore& store) const {
    ipc::BackendOptions options;
    options.manager.secrets = store.secret_store(root_ / "secret.key");
    options.find_bundled_kernel = [] { return std::optional<std::filesystem::path>(); };
    auto backend = ipc::backend_init(std::move(options));
    if (!backend) {
      std::fprintf(stderr, "backend: %s\n", backend.error().to_string().c_str());
      return nullptr;
    }
    return std::move(backend).value();
  }

 private:
  std::filesystem::path root_;
};

// Installs the stand-in kernel as version 2.6.4 into `store`; a failure is printed.
inline bool install_stand_in(const config::ConfigStore& store) {
  if (!store.ensure_layout()) return false;
  const std::filesystem::path kit = QRB_STANDIN_DIR;
  if (!kernel::install_imported_kernel(kernel::KernelStore(store.kernels_dir()), "2.6.4",
                                       config::KernelChannel::Stable, kit / "easytier-core",
                                       kit / "easytier-cli")) {
    std::fprintf(stderr, "cannot install the stand-in kernel\n");
    return false;
  }
  return true;
}

// Creates `count` relay instances with ports of their own; their ids, or nothing after a printed
// failure.
inline std::optional<std::vector<std::string>> create_relays(ipc::SharedBackend& b, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    ipc::CreateInstanceInput in;
    in.name = "bench-" + std::to_string(i);
    in.secret = "bench-secret";
    in.kind = config::InstanceKind::Relay;
    config::ListenersSection l;
    l.tcp = l.udp = static_cast<std::uint16_t>(24000 + (::getpid() % 500) * 16 + i);
    in.listeners = l;
    auto v = ipc::create_instance(b, in);
    if (!v) {
      std::fprintf(stderr, "create: %s\n", v.error().to_string().c_str());
      return std::nullopt;
    }
    ids.push_back(v->id);
  }
  return ids;
}

}  // namespace qrb::bench
