/*
 * Runs a Python child process that a test steers through files: content and routes are written
 * into the site folder, and the request log is read back from it. A successful `start` comes
 * first, because it sets the folder and port that the other methods share. The curl settings are
 * changed in the environment of the whole test process, and the destructor ends the child.
 */
#pragma once
// Starts the loopback HTTPS release server (tools/release-server) with a fresh self-signed
// certificate, and hands curl that certificate through CURL_CA_BUNDLE.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "qrb/platform/program_runner.hpp"

extern char** environ;

namespace qrb::testkit {

class ReleaseServer {
 public:
  // Serves `site`; the certificate and the port file go into `work`.
  bool start(const std::filesystem::path& site, const std::filesystem::path& work) {
    namespace fs = std::filesystem;
    site_ = site;
    fs::create_directories(site);
    fs::create_directories(work);
    cert_ = work / "cert.pem";
    const fs::path key = work / "key.pem";
    platform::ProgramSpec openssl;
    openssl.program = "openssl";
    openssl.search_path = true;
    // curl matches the address in the URL against the IP entry in subjectAltName. `-nodes` leaves
    // the key unencrypted, so no passphrase is needed to load it.
    openssl.args = {"req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    key.string(),
                    "-out",
                    cert_.string(),
                    "-days",
                    "2",
                    "-subj",
                    "/CN=127.0.0.1",
                    "-addext",
                    "subjectAltName=IP:127.0.0.1"};
    openssl.limit = std::chrono::seconds(30);
    auto made = platform::run_program(openssl);
    if (!made || made->exit_code != 0) return false;

    const fs::path port_file = work / "port";
    // Four steps up from this header's folder lead to `tools`, so moving the header changes the
    // count.
    const fs::path script =
        fs::path(__FILE__).parent_path() / ".." / ".." / ".." / ".." / "release-server" / "release_server.py";
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python,        script.string(),   "--site", site.string(),
                                     "--cert",      cert_.string(),    "--key",  key.string(),
                                     "--port-file", port_file.string()};
    // These pointers refer into the strings of `args`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Waits at most 200 x 50 ms = 10 s. If the file never appears, the read fails, `port_` stays 0
    // and `start` returns false.
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(port_file);
    in >> port_;
    if (port_ == 0) return false;
    ::setenv("CURL_CA_BUNDLE", cert_.c_str(), 1);
    // curl reads these itself; the loopback server must be reached directly.
    for (const char* v : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
    return true;
  }

  ~ReleaseServer() {
    // With `pid_` still at -1, kill would signal every process this one may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::unsetenv("CURL_CA_BUNDLE");
  }

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  void put(const std::string& url_path, const std::string& bytes) const {
    // Drops the leading slash: "/a/b" becomes `site_`/a/b, whereas joining an absolute path would
    // discard `site_`.
    const auto p = site_ / url_path.substr(1);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void routes(const std::string& json) const { put("/routes.json", json); }
  // One JSON line per request so far.
  std::vector<std::string> requests() const {
    // A log that does not exist yet gives an empty list.
    std::ifstream in(site_ / "requests.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void clear_requests() const { std::filesystem::remove(site_ / "requests.log"); }

 private:
  std::filesystem::path site_, cert_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qrb::testkit
