/*
 * Runs real programs, mostly small shell scripts, through run_program and compares what comes
 * back. A ProgramSpec carries the command, its input, a time limit and optional sinks and cancel
 * flag. A run that ends early still gives a result, with a flag for timed out, stopped or
 * cancelled, while a program that cannot be started gives an error. Where a run is cut short, the
 * scripts print process ids and ended() looks them up in /proc, which shows whether background
 * children died along with the shell.
 */
#include "qrb/platform/program_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace qrb::platform {
namespace {

using namespace std::chrono_literals;

// The default limit is far below the 30 second sleeps in the scripts, so a run that fails to end
// early is reported as timed out instead of stalling the tests.
ProgramSpec shell(std::string script, std::chrono::milliseconds limit = 5s) {
  ProgramSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.limit = limit;
  return spec;
}

// True once `pid` is gone or only a zombie waiting for whoever adopted it.
bool ended(pid_t pid) {
  // Up to 200 looks 10 ms apart, about two seconds, since a killed process may take a moment to
  // disappear.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The program name stands in parentheses and may itself hold spaces or a closing one, so the
    // last one is sought. In "1234 (sh) Z 1" it is at index 8 and the state letter at 10.
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ProgramRunner, FeedsStdinCapturesOutputsAndReportsExitStatus) {
  // A program ended by a signal reports 128 plus its number, as shells do: 143 for SIGTERM, 137
  // for SIGKILL.
  struct Case {
    std::string script;
    std::optional<std::string> input;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {"cat; echo oops >&2; exit 3", "secret line\n", 3, "secret line\n", "oops\n"},
      {"cat; echo done", std::nullopt, 0, "done\n", ""},   // stdin is /dev/null: cat ends at once
      {"cat; echo done", std::string(), 0, "done\n", ""},  // empty input is closed at once
      {"echo half; kill -TERM $$", std::nullopt, 128 + SIGTERM, "half\n", ""},
      {"kill -KILL $$", std::nullopt, 128 + SIGKILL, "", ""},
  };
  for (const auto& c : cases) {
    ProgramSpec spec = shell(c.script);
    spec.stdin_bytes = c.input;
    auto r = run_program(spec);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r->out, c.out) << c.script;
    EXPECT_EQ(r->err, c.err) << c.script;
    EXPECT_FALSE(r->timed_out) << c.script;
  }
}

TEST(ProgramRunner, ArgumentsReachTheProgramVerbatim) {
  ProgramSpec spec;
  spec.program = "printf";
  spec.search_path = true;
  // printf repeats its format for each argument left, so the bars in the output show where one
  // argument ends. A shell in between would have expanded the first one and split the second.
  spec.args = {"%s|", "$(echo hi); *", "a b", "'\""};
  auto r = run_program(spec);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->out, "$(echo hi); *|a b|'\"|");
}

TEST(ProgramRunner, LargeInputAndFloodingOutputNeitherDeadlockNorOverflow) {
  // The program writes back everything while we are still feeding it.
  ProgramSpec echo = shell("cat; head -c 3000000 /dev/zero >&2");
  // 3 MiB is far more than a pipe holds by default, so the runner has to feed input while it
  // drains both outputs. Writing everything first would leave it and cat waiting for each other.
  echo.stdin_bytes = std::string(3 << 20, 'x');
  // The cap limits what is kept and not what is read. The rest must still be drained, or the
  // script would block and never reach exit code 0.
  echo.capture_cap = 1000;
  auto r = run_program(echo);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, std::string(1000, 'x'));
  EXPECT_EQ(r->err, std::string(1000, '\0'));
  EXPECT_TRUE(r->out_truncated);
  EXPECT_TRUE(r->err_truncated);

  // One that quits without reading must not take us down with SIGPIPE.
  ProgramSpec deaf;
  deaf.program = "/bin/true";
  // 1 MiB does not fit into the pipe, so the write is bound to meet the closed end.
  deaf.stdin_bytes = std::string(1 << 20, 'x');
  auto quit = run_program(deaf);
  ASSERT_TRUE(quit) << quit.error().to_string();
  EXPECT_EQ(quit->exit_code, 0);
  EXPECT_FALSE(quit->out_truncated);
}

TEST(ProgramRunner, StreamsStderrInChunksInsteadOfCapturing) {
  ProgramSpec spec = shell("printf 'a\\r'; printf 'b\\n' >&2; sleep 0.05; head -c 10000 /dev/zero >&2");
  // 10002 bytes go to stderr, so a cap applied to the sink would be noticed.
  spec.capture_cap = 10;  // the stream is not capped
  std::string seen;
  std::size_t largest = 0;
  spec.on_stderr = [&](std::string_view chunk) {
    seen += chunk;
    largest = std::max(largest, chunk.size());
  };
  auto r = run_program(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a\r");
  EXPECT_EQ(seen, "b\n" + std::string(10000, '\0'));
  EXPECT_LE(largest, kProgramChunkSize);
  EXPECT_EQ(r->err, "");
}

// The sink ends a program that would go on writing (and its children) as soon as it says no.
TEST(ProgramRunner, StdoutSinkThatSaysStopEndsTheWholeGroup) {
  // exec replaces the shell with cat under the same process id. The two ids on stderr are
  // therefore the endless writer and a background child that writes nothing, and both have to go.
  ProgramSpec spec = shell("echo $$ >&2; sleep 30 & echo $! >&2; exec cat /dev/zero");
  std::string pids;
  spec.on_stderr = [&](std::string_view chunk) { pids += chunk; };
  std::size_t taken = 0;
  spec.on_stdout = [&](std::string_view chunk) {
    // A chunk that would pass 100000 is refused whole and not counted, so taken cannot exceed that
    // figure.
    if (taken + chunk.size() > 100000) return false;
    taken += chunk.size();
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  auto r = run_program(spec);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->stopped);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 128 + SIGKILL);
  EXPECT_EQ(r->out, "");
  EXPECT_LE(taken, 100000u);
  // Less than the default limit of 5 seconds, so it was the sink that ended the run.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  std::istringstream lines(pids);
  for (std::string pid; std::getline(lines, pid);) EXPECT_TRUE(ended(std::stoi(pid))) << pid;

  // A sink that takes everything sees the whole output, and nothing is captured.
  ProgramSpec all = shell("head -c 50000 /dev/zero");
  std::size_t seen = 0;
  all.on_stdout = [&](std::string_view chunk) {
    seen += chunk.size();
    return true;
  };
  auto whole = run_program(all);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->stopped);
  EXPECT_EQ(seen, 50000u);
  EXPECT_EQ(whole->out, "");
}

TEST(ProgramRunner, ACancelEndsTheWholeGroupAtOnceAndRefusesLaterRuns) {
  std::atomic<bool> cancel{false};
  // With a limit of 60 seconds the time limit cannot be what ends this run.
  ProgramSpec spec = shell("echo $$ >&2; sleep 30 & echo $! >&2; sleep 30", 60s);
  std::string pids;
  spec.on_stderr = [&](std::string_view chunk) { pids += chunk; };
  spec.cancel = &cancel;
  std::thread canceller([&] {
    // Leaves the shell time to write both ids before the cancel arrives.
    std::this_thread::sleep_for(200ms);
    cancel.store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = run_program(spec);
  // Joined before the first ASSERT: returning early with a thread still joinable would end the
  // whole test program.
  canceller.join();
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  std::istringstream lines(pids);
  int seen = 0;
  for (std::string pid; std::getline(lines, pid); ++seen) EXPECT_TRUE(ended(std::stoi(pid))) << pid;
  // Without this the loop would also pass if no id had been read.
  EXPECT_EQ(seen, 2);

  // Once cancelled, nothing more is started.
  ProgramSpec later = shell("echo started");
  // The flag is still set from the first run. The refusal is a result marked cancelled and not an
  // error.
  later.cancel = &cancel;
  auto refused = run_program(later);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->cancelled);
  EXPECT_EQ(refused->out, "");
}

TEST(ProgramRunner, TimeLimitKillsAndReapsTheWholeGroup) {
  struct Case {
    const char* what;
    std::string script;
    std::optional<std::string> input;
  } cases[] = {
      // A child of the program keeps the pipes open.
      {"background child", "sleep 30 & echo $!; sleep 30", std::nullopt},
      // The outputs are closed early, yet the program goes on.
      {"closed outputs", "echo $$; exec >&- 2>&-; sleep 30", std::nullopt},
      // It never reads what it is fed.
      {"unread input", "echo $$; exec sleep 30", std::string(4 << 20, 'x')},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    ProgramSpec spec = shell(c.script, 300ms);
    spec.stdin_bytes = c.input;
    auto r = run_program(spec);
    ASSERT_TRUE(r) << c.what;
    EXPECT_TRUE(r->timed_out) << c.what;
    EXPECT_EQ(r->exit_code, 128 + SIGKILL) << c.what;
    // Well under the 30 second sleeps, so the runner did not wait for them to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.what;
    // stol stops at the line's end. In the first case this is the id of the background child, so
    // the check below covers the group and not just the shell.
    const pid_t started = static_cast<pid_t>(std::stol(r->out));
    EXPECT_TRUE(ended(started)) << c.what;
  }
}

TEST(ProgramRunner, StartFailureNamesTheProgramAndTheCause) {
  const std::string plain = ::testing::TempDir() + "/quorbel-not-executable";
  // Created without an execute bit, so starting it gives EACCES rather than ENOENT. The stream
  // closes at the end of the statement, before anything tries to run the file.
  std::ofstream(plain) << "#!/bin/sh\n";
  struct Case {
    std::string program;
    bool search_path;
    int os_errno;
  } cases[] = {
      {"quorbel-no-such-program", true, ENOENT},
      {"/nonexistent/quorbel/core", false, ENOENT},
      {"sh", false, ENOENT},  // a bare name is not looked up unless asked
      {plain, false, EACCES},
  };
  for (const auto& c : cases) {
    ProgramSpec spec;
    spec.program = c.program;
    spec.search_path = c.search_path;
    auto r = run_program(spec);
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().kind, ProgramError::Kind::SpawnFailed);
    EXPECT_EQ(r.error().os_errno, c.os_errno) << c.program;
    EXPECT_EQ(r.error().to_string(), "failed to start " + c.program + ": " + r.error().os_text);
    EXPECT_NE(r.error().os_text.find("(os error " + std::to_string(c.os_errno) + ")"), std::string::npos)
        << r.error().os_text;
  }
}

TEST(ProgramRunner, ACallbackThatThrowsLeavesNoProcessBehind) {
  // The shell reports its id and then becomes sleep under that same id, so there is one process to
  // look for.
  ProgramSpec spec = shell("echo $$ >&2; exec sleep 30");
  pid_t pid = 0;
  spec.on_stderr = [&](std::string_view chunk) {
    pid = static_cast<pid_t>(std::stol(std::string(chunk)));
    throw std::runtime_error("sink failed");
  };
  EXPECT_THROW((void)run_program(spec), std::runtime_error);
  // Shows that the sink really ran. With pid still 0, ended() would find no such entry in /proc
  // and pass for nothing.
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ended(pid));
}

}  // namespace
}  // namespace qrb::platform
