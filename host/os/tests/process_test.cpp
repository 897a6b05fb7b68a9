/*
 * Runs real children through /bin/sh and follows them from start to reaping. What a child saw and
 * how it ended is read back from its output file, its exit code or its signal.
 */
#include "host/os/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/os/clock.h"
#include "testkit/temp_folder.h"

namespace {

// Gives up after 2000 rounds of 5 ms, about ten seconds, so a child that hangs fails the test
// instead of blocking it. It returns on the first ended answer, since that poll has reaped the
// child.
host::ProcessEnd WaitFor(int64_t id) {
  for (int i = 0; i < 2000; ++i) {
    const host::ProcessEnd end = host::process_poll(id);
    if (end.ended) return end;
    host::sleep_ms(5);
  }
  return host::ProcessEnd{false, 0, 0};
}

TEST(Process, ChildSeesExtraSettingsAndItsOutputGoesToTheFile) {
  testkit::TempFolder folder("process_test");
  const std::string out = folder.file("output.txt");
  // The extra setting replaces an inherited one of the same name.
  setenv("ZEVO_PROCESS_TEST", "inherited", 1);
  const char* argv[] = {"/bin/sh", "-c", "echo \"$ZEVO_PROCESS_TEST\"; echo err >&2; exit 3", nullptr};
  const char* env[] = {"ZEVO_PROCESS_TEST=given", nullptr};
  const int64_t id = host::process_start(argv, env, out.c_str());
  ASSERT_GT(id, 0);
  const host::ProcessEnd end = WaitFor(id);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exitCode, 3);
  EXPECT_EQ(end.signal, 0);
  // The shell writes one line after the other into the same file, so the order is fixed.
  EXPECT_EQ(folder.read("output.txt"), "given\nerr\n");
}

TEST(Process, KilledChildReportsTheSignalAndBadStartsAnswerMinusOne) {
  const char* argv[] = {"/bin/sh", "-c", "sleep 30", nullptr};
  const int64_t id = host::process_start(argv, nullptr, nullptr);
  ASSERT_GT(id, 0);
  EXPECT_FALSE(host::process_poll(id).ended);
  host::process_kill(id);
  const host::ProcessEnd end = WaitFor(id);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.signal, 9);

  const char* missing[] = {"/nonexistent/program", nullptr};
  // A program that does not exist must fail in the start itself, not as a child that exits with an
  // error.
  EXPECT_EQ(host::process_start(missing, nullptr, nullptr), -1);
  EXPECT_EQ(host::process_start(nullptr, nullptr, nullptr), -1);
  EXPECT_TRUE(host::process_poll(-1).ended);
  EXPECT_GT(host::process_peak_resident_bytes(), 0u);
}

}  // namespace
