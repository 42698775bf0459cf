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

}  // namespace qrb::bench
