// What a run that waits for its turn patches when the save's name changes
// meanwhile, and the lock of older Linux tools that it waits for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "dialogue.h"
#include "patched.h"
#include "random_bytes.h"
#include "rewrite.h"
#include "same_bytes.h"
#include "save_lock.h"
#include "target.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;

// What becomes of SAVE1.CPG while the run waits, and what the run must then
// say: a new save renamed over it (as a game that saves safely does) is the
// one to patch; a removed save is patched nowhere.
struct ChangeCase {
  const char* label;
  void (*change)(const fs::path& save, const std::string& new_save);
  cpg::Text message;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class ChangedWhileWaiting : public LockedSave,
                            public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhileWaiting, RunPatchesWhatTheNameLeadsToOrNothing) {
  const ChangeCase& change = GetParam();
  // The old save keeps a name of its own, so that the test can read it.
  const fs::path old_save = folder / "OLD.CPG";
  fs::create_hard_link(save, old_save);
  const std::string new_save = random_bytes(cpg::image_size, 21);

  e2e::ToolProcess tool(Tool::rewrite, folder.path(), "SAVE1\n");
  ASSERT_TRUE(says_it_waits_for_the_lock(tool, save));
  change.change(save, new_save);
  EXPECT_TRUE(tool.running());

  let_go();
  const auto result = tool.wait();
  const bool done = change.message.sjis == cpg::texts::done.sjis;
  EXPECT_EQ(result.output, e2e::dialogue(Tool::rewrite, {cpg::texts::waiting,
                                                         change.message}));
  EXPECT_EQ(result.status, done ? 0 : 1);
  EXPECT_TRUE(same_bytes(e2e::read_file(old_save), before))
      << "the save that lost its name was written";
  if (done) {
    EXPECT_TRUE(
        same_bytes(e2e::read_file(save), patched(rewrite::profile, new_save)));
  } else {
    EXPECT_FALSE(fs::exists(save)) << "the run made a file of the name";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileWaiting,
    testing::Values(ChangeCase{"RenamedOver",
                               [](const fs::path& save,
                                  const std::string& new_save) {
                                 const fs::path written =
                                     save.parent_path() / "NEW.tmp";
                                 e2e::write_file(written, new_save);
                                 fs::rename(written, save);
                               },
                               cpg::texts::done},
                    ChangeCase{"Removed",
                               [](const fs::path& save, const std::string&) {
                                 fs::remove(save);
                               },
                               cpg::texts::not_found}),
    [](const auto& info) { return std::string(info.param.label); });

// The Linux tools of 1.0.0 locked the whole save with flock: a Linux run
// waits for such a lock and says so, as for another run of its own version;
// with a run's record lock held too, letting go of the flock alone is not
// its turn yet.
class WholeFileLock : public testing::TestWithParam<bool> {};

TEST_P(WholeFileLock, LinuxRunWaitsForItAndSaysSo) {
  const bool record_lock_too = GetParam();
  CPG_REQUIRES(whole_file_locks);
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 22);
  e2e::write_file(save, before);
  const int holder = open(save.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_NE(holder, -1) << strerror(errno);
  if (flock(holder, LOCK_EX | LOCK_NB) != 0) {
    close(holder);
    GTEST_SKIP() << "this file system refuses flock: " << strerror(errno);
  }
  const int record_holder =
      record_lock_too ? open(save.c_str(), O_RDWR | O_CLOEXEC) : -1;
  if (record_lock_too) {
    ASSERT_NE(record_holder, -1) << strerror(errno);
    ASSERT_TRUE(lock_as_a_run_does(record_holder)) << strerror(errno);
  }

  e2e::ToolProcess tool(Tool::rewrite, folder.path(), "SAVE1\n");
  ASSERT_TRUE(says_it_waits_for_the_lock(tool, save));
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before));
  EXPECT_TRUE(tool.running());

  ASSERT_EQ(close(holder), 0);
  if (record_lock_too) {
    // The flock's waiter is gone once it is let go: a waiter now waits for
    // the record lock.
    if (e2e::has(e2e::Capability::lock_waits_seen)) {
      EXPECT_TRUE(tool_waits_for_the_lock(tool, save))
          << "the tool stopped waiting with the record lock still held";
    }
    EXPECT_TRUE(tool.running());
    EXPECT_TRUE(same_bytes(e2e::read_file(save), before))
        << "the tool wrote the save with the record lock still held";
    ASSERT_EQ(close(record_holder), 0);
  }
  const auto result = tool.wait();
  EXPECT_EQ(result.output, e2e::dialogue(Tool::rewrite, {cpg::texts::waiting,
                                                         cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save), patched(rewrite::profile, before)));
}

INSTANTIATE_TEST_SUITE_P(Holders, WholeFileLock, testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "FlockThenRecordLock"
                                                         : "FlockAlone");
                         });

}  // namespace
