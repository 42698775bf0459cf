#include "qrb/kernel/transfer_runner.hpp"

#include <gtest/gtest.h>

namespace qrb::kernel {
namespace {

using namespace std::chrono_literals;

TEST(SystemTransferRunner, FeedsStdinAndCapturesBothStreams) {
  SystemTransferRunner runner;
  auto r = runner.run({"sh", {"-c", "cat; echo oops >&2; exit 3"}, "secret line\n"}, 5s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "secret line\n");
  EXPECT_EQ(r->err, "oops\n");
  EXPECT_FALSE(r->timed_out);
}

TEST(SystemTransferRunner, StreamsStderrInPieces) {
  SystemTransferRunner runner;
  std::string seen;
  int pieces = 0;
  auto r = runner.run({"sh", {"-c", "printf 'a\\r'; sleep 0.05; printf 'b\\n' >&2; printf x >&2"}, {}}, 5s,
                      [&](std::string_view chunk) {
                        seen += chunk;
                        ++pieces;
                      });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a\r");
  EXPECT_EQ(seen, "b\nx");
  EXPECT_GE(pieces, 1);
  EXPECT_EQ(r->err, "");
}

TEST(SystemTransferRunner, KillsAProgramPastItsLimitWithWhatItStarted) {
  SystemTransferRunner runner;
  const auto start = std::chrono::steady_clock::now();
  // The child shell's own child keeps the pipes open; the whole group must go.
  auto r = runner.run({"sh", {"-c", "sleep 30 & sleep 30"}, {}}, 200ms);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->exit_code, 128 + 9);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(SystemTransferRunner, MissingProgramIsAStartFailure) {
  SystemTransferRunner runner;
  auto r = runner.run({"quorbel-no-such-program", {}, {}}, 1s);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("os error 2"), std::string::npos) << r.error();
}

TEST(SystemTransferRunner, ChildThatNeverReadsStdinDoesNotHurtUs) {
  SystemTransferRunner runner;
  auto r = runner.run({"true", {}, std::string(1 << 20, 'x')}, 5s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
}

}  // namespace
}  // namespace qrb::kernel
