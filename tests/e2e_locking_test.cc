// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Runs on one save take turns: a run that finds the save locked says that it
// waits, and neither loses the other's update, natively and beside Windows
// runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "dialogue.h"
#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "save_lock.h"
#include "strace.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;
// The save after the tool under test and the next ran on it, one after the
// other in either order.
bool both_patched(std::string_view save, const std::string& before) {
  const cpg::ToolProfile& one = e2e::profile(e2e::tool_under_test());
  const cpg::ToolProfile& other = e2e::profile(e2e::other_tool());
  return save == patched(other, patched(one, before)) ||
         save == patched(one, patched(other, before));
}

// Two tools given the save while another run holds its lock: the two meet
// there by design, each says that it waits, and once the lock is let go the
// second to get it loads what the first saved, so neither update is lost.
class TwoRunsAtOnce : public LockedSave {};

TEST_F(TwoRunsAtOnce, NeitherLosesTheOthersUpdate) {
  e2e::ToolProcess under_test_run(e2e::tool_under_test(), folder.path(),
                                  "SAVE1\n");
  e2e::ToolProcess other_run(e2e::other_tool(), folder.path(), "SAVE1\n");
  ASSERT_TRUE(says_it_waits_for_the_lock(under_test_run, save));
  ASSERT_TRUE(says_it_waits_for_the_lock(other_run, save));
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before));

  let_go();
  const auto under_test_result = under_test_run.wait();
  const auto other_result = other_run.wait();
  EXPECT_EQ(under_test_result.output,
            e2e::dialogue(e2e::tool_under_test(),
                          {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(under_test_result.status, 0);
  EXPECT_EQ(other_result.output,
            e2e::dialogue(e2e::other_tool(),
                          {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(other_result.status, 0);
  EXPECT_TRUE(both_patched(e2e::read_file(save), before));
}

// Another run's lock on the save: the tool says that it waits, and waits
// without touching the file while programs that take no lock read and write
// it, then loads what they left.
TEST_F(LockedSave, ToolSaysItWaitsForTheLockThenPatchesWhatItFinds) {
  e2e::ToolProcess tool(e2e::tool_under_test(), folder.path(), "SAVE1\n");
  ASSERT_TRUE(says_it_waits_for_the_lock(tool, save));
  EXPECT_TRUE(tool.running());
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before));
  const std::string meanwhile = random_bytes(cpg::image_size, 13);
  e2e::write_file(save, meanwhile);
  EXPECT_TRUE(tool.running());

  let_go();
  const auto result = tool.wait();
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(),
                          {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save),
                 patched(e2e::profile(e2e::tool_under_test()), meanwhile)));
}

// Started with standard output closed, the tool is told by the system to
// open the save as descriptor 1, where the console text goes; the save must
// not stay there while the tool says that it waits.
TEST_F(LockedSave, ToolStartedWithoutOutputKeepsItsTextOutOfTheSave) {
  CPG_REQUIRES(closed_output, lock_table);

  e2e::ToolProcess tool(e2e::tool_under_test(), folder.path(), "SAVE1\n",
                        {.file_size_limit = 0,
                         .wrapper = {"sh", "-c", R"(exec "$0" >&-)"},
                         .output_closed = true});
  // By the time it waits, the tool has written the text.
  ASSERT_TRUE(tool_waits_for_the_lock(tool, save))
      << "the tool never waited for the lock";
  let_go();
  const auto result = tool.wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save),
                 patched(e2e::profile(e2e::tool_under_test()), before)));
}

// Whether the file comes to hold these bytes before the run ends (within
// a minute).
bool comes_to_hold(const fs::path& file, const std::string& bytes,
                   e2e::ToolProcess& run) {
  const e2e::Deadline deadline = e2e::in_a_minute();
  for (;;) {
    // Looked at before the read, so that bytes written just before the end
    // are seen.
    const bool ended = !run.running();
    if (e2e::read_file(file) == bytes) return true;
    if (ended || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether the .exe is the tool under test, the native run beside it the
// other tool, or the other way round.
struct SidesCase {
  const char* label;
  bool exe_under_test;
};

void PrintTo(const SidesCase& c, std::ostream* os) { *os << c.label; }

class NativeMidPatch : public testing::TestWithParam<SidesCase> {};

// A .exe given its name while a native run is in the middle of its patch:
// the native run, slowed by a second at its flush (strace), has written and
// still holds the lock when the .exe comes for it. The .exe says that it
// waits, then patches what the native run saved.
TEST_P(NativeMidPatch, WindowsRunWaitsAndKeepsTheNativeUpdate) {
  CPG_REQUIRES(native_slowed);
  const bool exe_under_test = GetParam().exe_under_test;
  const Tool exe = exe_under_test ? e2e::tool_under_test() : e2e::other_tool();
  const Tool native =
      exe_under_test ? e2e::other_tool() : e2e::tool_under_test();
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 14);
  e2e::write_file(save, before);
  // The .exe is started first and given its name only once the native run
  // holds the lock with its patch written: a start under Wine may take
  // longer than the second that the native run is slowed by, while the
  // .exe's steps from the name to the lock take a few milliseconds.
  e2e::ToolProcess windows_run(exe, folder.path(), "SAVE1\n",
                               {.input_held = true});
  ASSERT_TRUE(windows_run.output_reaches(e2e::dialogue(exe, {})));
  const std::string natively_patched = patched(e2e::profile(native), before);
  e2e::Program slowed = e2e::native_tool(native);
  const auto strace =
      e2e::injecting("fdatasync:delay_enter=1000000", folder / "trace");
  slowed.words.insert(slowed.words.begin(), strace.begin(), strace.end());
  e2e::ToolProcess native_run(slowed, folder.path(), "SAVE1\n");
  ASSERT_TRUE(comes_to_hold(save, natively_patched, native_run))
      << "the native run never wrote its patch; it wrote: "
      << native_run.wait().output;
  ASSERT_TRUE(native_run.running())
      << "the native run was not slowed at its flush (fdatasync)";

  windows_run.give_input();
  const auto windows_result = windows_run.wait();
  const auto native_result = native_run.wait();
  EXPECT_EQ(native_result.output,
            expected_dialogue(e2e::profile(native), {cpg::texts::done}));
  EXPECT_EQ(native_result.status, 0);
  EXPECT_EQ(windows_result.output,
            e2e::dialogue(exe, {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(windows_result.status, 0);
  EXPECT_TRUE(same_bytes(e2e::read_file(save),
                         patched(e2e::profile(exe), natively_patched)));
}

INSTANTIATE_TEST_SUITE_P(Sides, NativeMidPatch,
                         testing::Values(SidesCase{"ExeUnderTest", true},
                                         SidesCase{"NativeUnderTest", false}),
                         [](const auto& info) {
                           return std::string(info.param.label);
                         });

// A Windows program holds the save's lock as a Windows run does: a native
// run says that it waits, and waits untouched until the lock is let go.
TEST(NativeBesideWindows, NativeRunWaitsForTheWindowsLock) {
  CPG_REQUIRES(native_beside);
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 16);
  e2e::write_file(save, before);
  // It holds the lock until its input ends, and this input ends only once
  // wait() sends the part that the pipe cannot take.
  e2e::Program holding{e2e::under_prefix(e2e::target().hold_lock), "locked"};
  holding.words.emplace_back("SAVE1.CPG");
  e2e::ToolProcess holder(holding, folder.path(), std::string(1 << 20, '.'));
  ASSERT_TRUE(holder.output_reaches("locked"));

  e2e::ToolProcess tool(e2e::native_tool(e2e::tool_under_test()), folder.path(),
                        "SAVE1\n");
  ASSERT_TRUE(tool.output_reaches(cpg::texts::waiting.sjis))
      << "the native tool never said that it waits; it wrote: "
      << tool.wait().output;
  if (e2e::has(e2e::Capability::lock_table)) {
    ASSERT_TRUE(tool_waits_for_the_lock(tool, save))
        << "the native tool never waited for the lock";
  }
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before));
  const std::string meanwhile = random_bytes(cpg::image_size, 17);
  e2e::write_file(save, meanwhile);
  EXPECT_TRUE(tool.running());

  EXPECT_EQ(holder.wait().status, 0);
  const auto result = tool.wait();
  EXPECT_EQ(result.output,
            expected_dialogue(e2e::profile(e2e::tool_under_test()),
                              {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save),
                 patched(e2e::profile(e2e::tool_under_test()), meanwhile)));
}

}  // namespace
