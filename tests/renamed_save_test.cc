// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// What a run that waits for its turn patches when the save's name changes
// meanwhile (a game saving over it, another file system mounted in its
// folder's place), and the lock of older Linux tools that it waits for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dialogue.h"
#include "patch_run.h"
#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "save_lock.h"
#include "target.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;

// What becomes of SAVE1.CPG while the run waits, and what the run must then
// say: a new save put in its place is the one to patch; a save removed and
// not replaced is patched nowhere. Changed by this test's own calls, or
// by a Windows program saving as a game may (tests/windows/save_as_game.cc,
// its way named), whose every way must succeed while the run waits: a
// waiting run holds no handle to the save, which on Windows would keep its
// name taken, stop a rename over it and meet the game's share mode. NEW.TMP
// holds the new save's bytes.
struct ChangeCase {
  const char* label;
  void (*change)(const fs::path& save);  // or nullptr
  const char* game_way;                  // or nullptr
  cpg::Text message;
  bool in_place = false;  // the new save is written into the old file itself
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

// A locked save whose old file keeps a name of its own (OLD.CPG), so that
// the test can read it, and the bytes of a new save in NEW.TMP; a run of
// the tool waits for the lock.
class SaveWithANewOne : public LockedSave {
 protected:
  void SetUp() override {
    LockedSave::SetUp();
    fs::create_hard_link(save, old_save);
    e2e::write_file(folder / "NEW.TMP", new_save);
  }

  // The Windows program that saves as a game may, with these words.
  static e2e::Program game(std::initializer_list<std::string> words) {
    e2e::Program game{e2e::under_prefix(e2e::target().save_as_game), ""};
    game.words.insert(game.words.end(), words);
    return game;
  }

  // The run said that it waited, then the message; it patched the new
  // save, or, when it did not, left no file of the name; and the old file
  // is as it was, unless the new save was written into it.
  void expect_outcome(const e2e::RunResult& result, const cpg::Text& message,
                      bool in_place = false) {
    const bool done = message.sjis == cpg::texts::done.sjis;
    EXPECT_EQ(result.output, e2e::dialogue(e2e::tool_under_test(),
                                           {cpg::texts::waiting, message}));
    EXPECT_EQ(result.status, done ? 0 : 1);
    if (!in_place) {
      EXPECT_TRUE(same_bytes(e2e::read_file(old_save), before))
          << "the save that lost its name was written";
    }
    if (done) {
      EXPECT_TRUE(
          same_bytes(e2e::read_file(save),
                     patched(e2e::profile(e2e::tool_under_test()), new_save)));
    } else {
      EXPECT_FALSE(fs::exists(save)) << "the run made a file of the name";
    }
  }

  const fs::path old_save = folder / "OLD.CPG";
  const std::string new_save = random_bytes(cpg::image_size, 21);
};

class ChangedWhileWaiting : public SaveWithANewOne,
                            public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhileWaiting, RunPatchesWhatTheNameLeadsToOrNothing) {
  const ChangeCase& change = GetParam();
  if (change.game_way != nullptr) CPG_REQUIRES(windows_programs);
  e2e::ToolProcess tool(e2e::tool_under_test(), folder.path(), "SAVE1\n");
  ASSERT_TRUE(says_it_waits_for_the_lock(tool, save));
  if (change.game_way == nullptr) {
    change.change(save);
  } else {
    const auto saved =
        e2e::ToolProcess(game({change.game_way, "SAVE1.CPG", "NEW.TMP"}),
                         folder.path(), "")
            .wait();
    EXPECT_EQ(saved.status, 0) << "the game could not save: " << saved.output;
  }

  let_go();
  expect_outcome(tool.wait(), change.message, change.in_place);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileWaiting,
    testing::Values(
        ChangeCase{"RenamedOver",
                   [](const fs::path& save) {
                     fs::rename(save.parent_path() / "NEW.TMP", save);
                   },
                   nullptr, cpg::texts::done},
        ChangeCase{"Removed", [](const fs::path& save) { fs::remove(save); },
                   nullptr, cpg::texts::not_found},
        ChangeCase{"GameReplacesItInOneStep", nullptr, "replace",
                   cpg::texts::done},
        ChangeCase{"GameDeletesThenCreatesIt", nullptr, "recreate",
                   cpg::texts::done},
        ChangeCase{"GameRenamesItAwayThenPutsANewOne", nullptr, "put",
                   cpg::texts::done},
        ChangeCase{"GameWritesItInPlaceWithNoWriteSharing", nullptr, "rewrite",
                   cpg::texts::done, true},
        ChangeCase{"GameDeletesIt", nullptr, "delete", cpg::texts::not_found}),
    [](const auto& info) { return std::string(info.param.label); });

// A Windows program saving as a game may, begun while a Windows run waits
// for the lock, with a second between the first step of its save and the
// rest; the holder lets go in that second. The run, which holds no handle
// while it waits, meets the name free, or the new save held with no
// sharing, and keeps waiting through it; it patches the game's new save
// once it is there, or, when the game put none, gives up only once nothing
// has come for the settled time, and writes nothing.
// Whether the name comes to lead to another file than old_save, or to none
// (within a minute). Under Wine a file deleted while a Windows program has
// it open, as a waiting run's try may at that moment, keeps its name until
// the last handle closes, and Wine reports no mark of deletion: a run whose
// lock came free just then would patch it.
bool name_leaves(const fs::path& save, const fs::path& old_save) {
  const e2e::Deadline deadline = e2e::in_a_minute();
  std::error_code error;
  while (fs::equivalent(save, old_save, error)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct SavingCase {
  const char* label;
  const char* game_way;  // of tests/windows/save_as_game.cc
  cpg::Text message;
};

void PrintTo(const SavingCase& c, std::ostream* os) { *os << c.label; }

class GameSavingWhenTheLockComesFree
    : public SaveWithANewOne,
      public testing::WithParamInterface<SavingCase> {};

TEST_P(GameSavingWhenTheLockComesFree, RunPatchesTheNewSaveOrGivesUpLater) {
  CPG_REQUIRES(windows_programs);
  const SavingCase& saving = GetParam();
  e2e::ToolProcess tool(e2e::tool_under_test(), folder.path(), "SAVE1\n");
  ASSERT_TRUE(says_it_waits_for_the_lock(tool, save));
  // Before the game's first step, which the run may meet at once.
  const auto game_started = std::chrono::steady_clock::now();
  e2e::ToolProcess game_run(
      game({"--pause", "1000", saving.game_way, "SAVE1.CPG", "NEW.TMP"}),
      folder.path(), "");
  ASSERT_TRUE(game_run.output_reaches("first step"))
      << "the game could not save: " << game_run.wait().output;
  ASSERT_TRUE(name_leaves(save, old_save));
  let_go();
  const auto result = tool.wait();
  const auto waited = std::chrono::steady_clock::now() - game_started;
  const auto saved = game_run.wait();
  EXPECT_EQ(saved.status, 0) << "the game could not save: " << saved.output;

  expect_outcome(result, saving.message);
  if (saving.message.sjis != cpg::texts::done.sjis) {
    // A lower bound only: a slower machine makes the wait longer.
    EXPECT_GE(waited, std::chrono::milliseconds(cpg::settled_ms))
        << "the run gave up before the settled time";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GameSavingWhenTheLockComesFree,
    testing::Values(
        SavingCase{"DeletesThenCreates", "recreate", cpg::texts::done},
        SavingCase{"RenamesAwayThenPuts", "put", cpg::texts::done},
        SavingCase{"NewSaveHeldWithNoSharing", "scanned", cpg::texts::done},
        SavingCase{"DeletesAndPutsNone", "delete", cpg::texts::not_found}),
    [](const auto& info) { return std::string(info.param.label); });

// Fresh ext4 file systems on loop devices, mounted in the order asked,
// unmounted in the reverse order by the destructor.
class Mounts {
 public:
  Mounts() = default;
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  ~Mounts() {
    while (!mounted_.empty()) unmount_last();
  }

  // A new file system made in image and mounted at folder; false, with
  // refused() saying why, when this machine will not.
  bool mount_new(const fs::path& image, const fs::path& folder) {
    e2e::write_file(image, "");
    fs::resize_file(image, 8 << 20);
    fs::create_directories(folder);
    if (!e2e::run_quietly({"mkfs.ext4", "-q", image.string()})) {
      refused_ = "mkfs.ext4 missing or failed";
      return false;
    }
    return mount(image, folder);
  }
  bool mount(const fs::path& image, const fs::path& folder) {
    if (!e2e::run_quietly({"mount", "-t", "ext4", "-o", "loop", image.string(),
                           folder.string()})) {
      refused_ = "cannot mount an ext4 image on a loop device";
      return false;
    }
    mounted_.push_back(folder);
    return true;
  }
  // Unmounts the last file system mounted.
  bool unmount_last() {
    const bool unmounted = unmount(mounted_.back());
    mounted_.pop_back();
    return unmounted;
  }
  const std::string& refused() const { return refused_; }

 private:
  static bool unmount(const fs::path& folder) {
    return umount2(folder.c_str(), 0) == 0 ||
           umount2(folder.c_str(), MNT_DETACH) == 0;
  }

  std::vector<fs::path> mounted_;
  std::string refused_;
};

// Two saves that look alike but for their file system: saves/SAVE1.CPG on
// one ext4 and a new save on another, each the first file made on its fresh
// file system, so with the same inode number: the same file index, and under
// Wine the same volume serial number (0 on every drive that maps a Unix
// folder). The other is mounted over the folder when the test says.
class LookAlikeSaves : public testing::Test {
 protected:
  void SetUp() override {
    CPG_REQUIRES(mounts);
    if (!mounts.mount_new(folder / "below.img", saves)) {
      CPG_REFUSED(e2e::refusal(e2e::Capability::mounts, mounts.refused()));
    }
    e2e::write_file(save, before);
    const fs::path top = folder / "top";
    ASSERT_TRUE(mounts.mount_new(folder / "top.img", top)) << mounts.refused();
    e2e::write_file(top / "SAVE1.CPG", new_save);
    struct stat below_file {
    }, top_file{};
    ASSERT_EQ(stat(save.c_str(), &below_file), 0);
    ASSERT_EQ(stat((top / "SAVE1.CPG").c_str(), &top_file), 0);
    ASSERT_EQ(below_file.st_ino, top_file.st_ino)
        << "the two saves must look alike but for their file system";
    ASSERT_TRUE(mounts.unmount_last());
  }

  bool mount_the_other_over_the_folder() {
    return mounts.mount(folder / "top.img", saves);
  }

  e2e::ScratchFolder folder;
  const fs::path saves = folder / "saves";
  const fs::path save = saves / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 24);
  const std::string new_save = random_bytes(cpg::image_size, 25);
  Mounts mounts;
};

// The other file system mounted in the save folder's place while a run
// waits: the run patches the save that the name leads to, on top; the old
// one, below, is untouched.
TEST_F(LookAlikeSaves, MountedOverWhileARunWaitsTheRunPatchesTheSaveOnTop) {
  const int holder = open(save.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_NE(holder, -1) << strerror(errno);
  ASSERT_TRUE(lock_as_a_run_does(holder)) << strerror(errno);
  e2e::ToolProcess tool(e2e::tool_under_test(), folder.path(), "saves/SAVE1\n");
  EXPECT_TRUE(says_it_waits_for_the_lock(tool, save));
  const bool mounted = mount_the_other_over_the_folder();
  ASSERT_EQ(close(holder), 0);
  const auto result = tool.wait();
  ASSERT_TRUE(mounted) << mounts.refused();

  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(),
                          {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save),
                 patched(e2e::profile(e2e::tool_under_test()), new_save)));
  ASSERT_TRUE(mounts.unmount_last());
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before))
      << "the save below, whose name was taken over, was written";
}

// The check after the lock, seen alone: a Windows run lets go of the save
// while it waits and holds it only for milliseconds once it has the lock,
// too short a time to mount anything in between. The build's lock holder
// opens and locks the save with the tools' own calls, the other file system
// is mounted over the folder, and then it checks where the name leads.
TEST_F(LookAlikeSaves, MountedOverWhileLockedTheCheckTellsThemApart) {
  CPG_REQUIRES(windows_programs);
  e2e::Program holding{e2e::under_prefix(e2e::target().hold_lock), "locked"};
  holding.words.emplace_back("saves\\SAVE1.CPG");
  // Its input ends only once wait() sends the part that the pipe cannot
  // take.
  e2e::ToolProcess holder(holding, folder.path(), std::string(1 << 20, '.'));
  ASSERT_TRUE(holder.output_reaches("locked"));
  const bool mounted = mount_the_other_over_the_folder();
  const auto result = holder.wait();
  ASSERT_TRUE(mounted) << mounts.refused();
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("leads to_another_file"), std::string::npos)
      << result.output;
}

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

  e2e::ToolProcess tool(e2e::tool_under_test(), folder.path(), "SAVE1\n");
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
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(),
                          {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save),
                 patched(e2e::profile(e2e::tool_under_test()), before)));
}

INSTANTIATE_TEST_SUITE_P(Holders, WholeFileLock, testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "FlockThenRecordLock"
                                                         : "FlockAlone");
                         });

}  // namespace
