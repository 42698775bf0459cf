/*
 * Runs the elevation path with shell scripts in place of pkexec and of the elevated program. The
 * fixture puts its own folder first on PATH, so run_elevated finds the script a test wrote there;
 * that script decides whether the copy is started and whether it reports in over the socket named
 * in its last argument. What the copy saw is read back from files it writes under the temporary
 * home, and a missing copy-args file shows that it never ran.
 */
#include "qrb/appcore/elevation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qrb/testing/temp_home.hpp"

namespace qrb::appcore {
namespace {

namespace fs = std::filesystem;

// Fake pkexec programs on a private PATH; the elevated "copy" is a script that records its
// argv and environment and reports in like the real program does.
class Elevation : public config::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    copy_ = root_ / "copy.sh";
    // The arguments, home and working folder are recorded first, then the socket path is cut out
    // of --quorbel-report-to=. The copy connects and sends ready only if REPORT is set, which a
    // test's pkexec does or leaves out; it exits with 0 either way.
    tool(copy_,
         "printf '%s\\n' \"$@\" > " + (root_ / "copy-args").string() + "\n" +
             "printf '%s' \"$QUORBEL_HOME_OVERRIDE\" > " + (root_ / "copy-home").string() + "\n" +
             "pwd -P > " + (root_ / "copy-cwd").string() + "\n" +
             "for a in \"$@\"; do case \"$a\" in --quorbel-report-to=*) p=\"${a#--quorbel-report-to=}\";; "
             "esac; done\n"
             "[ -n \"$REPORT\" ] && /usr/bin/python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); "
             "s.connect(sys.argv[1]); s.send(b\"ready\\n\")' \"$p\"\nexit 0\n");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    TempHome::TearDown();
  }
  void tool(const fs::path& p, const std::string& body) {
    spit(p, "#!/bin/sh\n" + body);
    // The owner's execute bit is needed for the script to be started as a program.
    fs::permissions(p, fs::perms::owner_all);
  }
  ElevationRequest request() {
    ElevationRequest r;
    r.program = copy_.string();
    r.args = {"--quorbel-takeover-pid=4242"};
    r.env = {{"QUORBEL_HOME_OVERRIDE", "/home/alice"}, {"DISPLAY", ":7"}};
    // An upper limit only: a report or an early end of pkexec settles the call sooner.
    r.wait = std::chrono::milliseconds(10'000);
    return r;
  }
  fs::path bin_, copy_;
  std::string saved_path_;
};

TEST_F(Elevation, DoneOnlyWhenTheElevatedCopyReportsIn) {
  // Like the real one, the stand-in pkexec leaves the caller's working folder before it runs
  // anything; the copy still starts in the folder that holds it.
  tool(bin_ / "pkexec", "cd / && REPORT=1 exec \"$@\"\n");
  auto r = run_elevated(request());
  ASSERT_TRUE(r) << r.error();
  auto args = slurp(root_ / "copy-args");
  // The caller's own arguments come first and the report address is added after them.
  EXPECT_TRUE(args.starts_with("--quorbel-takeover-pid=4242\n--quorbel-report-to=")) << args;
  EXPECT_EQ(slurp(root_ / "copy-home"), "/home/alice");
  EXPECT_EQ(slurp(root_ / "copy-cwd"), fs::canonical(root_).string() + "\n");
}

TEST_F(Elevation, DeclinedOrSilentCopyIsAFailureAndNothingIsLeftBehind) {
  struct Case {
    const char* pkexec;
    const char* text;
  };
  const Case cases[] = {
      {"exit 126\n",
       "elevation failed: pkexec ended with exit code 126 before the elevated copy started (the "
       "authentication was dismissed)"},
      {"exit 127\n",
       "elevation failed: pkexec ended with exit code 127 before the elevated copy started (not authorised, "
       "or the authentication failed)"},
      // The copy ran but never reported.
      {"exec \"$@\"\n", "elevation failed: pkexec ended with exit code 0 before the elevated copy started"},
  };
  // In the last case the copy runs without REPORT and exits with 0, so a clean exit code alone
  // does not count as success.
  for (const auto& c : cases) {
    tool(bin_ / "pkexec", c.pkexec);
    auto r = run_elevated(request());
    ASSERT_FALSE(r) << c.pkexec;
    EXPECT_EQ(r.error().to_string(), c.text);
  }
  // The folder itself may stay, but a socket left in it from one of the failed attempts would be
  // listed here.
  auto dir = root_ / "run" / "quorbel";
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) ADD_FAILURE() << "left behind: " << e.path();
  fs::remove(bin_ / "pkexec");
  auto missing = run_elevated(request());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().detail().starts_with("pkexec could not start: ")) << missing.error();
}

// True while `pid` exists and is not a zombie.
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may hold blanks or parentheses itself, so the
  // search is for the last one. In "42 (a b) Z 1" it is at index 7 and the state letter at 9.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool ends_within(int pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (running(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(Elevation, TheElevatedCopyOutlivesUsWithWritableOutputs) {
  // The copy reports in, then writes to both outputs once this side has moved on.
  auto copy = root_ / "chatty.sh";
  // The shell's own echo writes to the outputs, so a pipe with no reader left would end the script
  // by signal before it reaches touch. The file still-running therefore proves that both writes
  // went through.
  tool(copy,
       "for a in \"$@\"; do case \"$a\" in --quorbel-report-to=*) p=\"${a#--quorbel-report-to=}\";; esac; "
       "done\n"
       "/usr/bin/python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); "
       "s.send(b\"ready\\n\")' \"$p\"\n"
       "sleep 0.3\necho out\necho err >&2\ntouch " +
           (root_ / "still-running").string() + "\n");
  // REPORT is not needed here, as this copy reports in unconditionally.
  tool(bin_ / "pkexec", "exec \"$@\"\n");
  auto req = request();
  req.program = copy.string();
  ASSERT_TRUE(run_elevated(req));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(root_ / "still-running") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(root_ / "still-running")) << "the copy died writing its output";
}

TEST_F(Elevation, AnUnansweredPromptIsEndedAtTheLimit) {
  // A prompt that would be answered after the limit: it and what it started must end, and the
  // copy must never start.
  tool(bin_ / "pkexec",
       "sleep 30 &\necho $$ $! > " + (root_ / "pids").string() + "\nwait\nREPORT=1 exec \"$@\"\n");
  auto req = request();
  // Far below the 30 s the script's sleep takes, so the limit is what ends the wait.
  req.wait = std::chrono::milliseconds(500);
  auto r = run_elevated(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "elevation failed: pkexec gave no answer in time; the prompt was closed");
  // The script wrote its own pid and then that of its sleep. Left alone, the sleep would run well
  // past the 5 s allowed below, so its end shows that the whole group was stopped and not just the
  // prompt.
  std::istringstream pids(slurp(root_ / "pids"));
  int prompt = 0, child = 0;
  pids >> prompt >> child;
  ASSERT_GT(prompt, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ends_within(prompt, std::chrono::seconds(5)));
  EXPECT_TRUE(ends_within(child, std::chrono::seconds(5)));
  EXPECT_FALSE(fs::exists(root_ / "copy-args"));
}

TEST(ElevationArgv, EnvProgramThenTheCopyWithItsArguments) {
  ElevationRequest r;
  r.program = "/opt/Quorbel Apps/quorbel";
  r.args = {"--quorbel-takeover-pid=9"};
  r.env = {{"DISPLAY", ":0"}};
  // The folder comes from the program's path and precedes the variables, as env takes its options
  // first. The blank in it needs no quoting, since each element is passed as one argument.
  EXPECT_EQ(pkexec_argv(r, "/run/x.sock"),
            (std::vector<std::string>{"/usr/bin/env", "--chdir=/opt/Quorbel Apps", "DISPLAY=:0",
                                      "/opt/Quorbel Apps/quorbel", "--quorbel-takeover-pid=9",
                                      "--quorbel-report-to=/run/x.sock"}));
  // A path without a folder gives none to move to.
  r.program = "quorbel";
  // With no --chdir element, the first variable moves up to index 1.
  EXPECT_EQ(pkexec_argv(r, "/run/x.sock")[1], "DISPLAY=:0");
}

}  // namespace
}  // namespace qrb::appcore
