/*
 * Pins the exact wording of process and instance errors, codes such as E5001 included, so a
 * changed message shows up as a failed test. A table drives the ProcessError texts, while the
 * InstanceError ones are checked one by one.
 */
#include "qrb/process/process_error.hpp"

#include <gtest/gtest.h>

#include "qrb/process/instance_error.hpp"

namespace qrb::process {
namespace {

TEST(ProcessErrorText, EveryVariant) {
  struct Case {
    ProcessError e;
    const char* text;
  } cases[] = {
      {ProcessError::elevation_required(), "this operation requires administrator privileges (E5001)"},
      {ProcessError::job_object("x"), "process group error: x"},
      {ProcessError::elevation("x"), "elevation failed: x"},
      {ProcessError::autostart("x"), "autostart error: x"},
      {ProcessError::open_service("x"), "open service error: x"},
      {ProcessError::firewall("x"), "firewall error: x"},
      {ProcessError::archive("x"), "archive error: x"},
      {ProcessError::unsupported("x"), "unsupported on this platform: x"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports every wrong text in the table.
  for (const auto& c : cases) EXPECT_EQ(c.e.to_string(), c.text);
}

TEST(InstanceErrorText, LaunchVariants) {
  EXPECT_EQ(InstanceError::no_free_port().to_string(), "no free port available in the scanned range (E2002)");
  EXPECT_EQ(InstanceError::stop_timeout(1500).to_string(), "process did not exit within 1500ms");
  EXPECT_EQ(InstanceError::spawn("boom").to_string(), "failed to spawn easytier-core: boom");
  EXPECT_EQ(InstanceError::io("/h/runtime/ports.json", "expected value").to_string(),
            "io error at /h/runtime/ports.json: expected value");
  // A wrapped ProcessError keeps its own text: InstanceError puts no prefix in front of it.
  EXPECT_EQ(InstanceError::process(ProcessError::job_object("y")).to_string(), "process group error: y");
}

}  // namespace
}  // namespace qrb::process
