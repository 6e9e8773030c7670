// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "patch_run.h"

#include <gtest/gtest.h>

#include <regex>

#include "dialogue.h"
#include "fakes.h"
#include "patched.h"
#include "random_bytes.h"
#include "rewrite.h"
#include "same_bytes.h"
#include "texts.h"

namespace {

using testing_fakes::FakeConsole;
using testing_fakes::FakeFiles;

struct TokenCase {
  const char* label;
  std::string input;
  std::string name;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.label; }

class ReadBaseName : public testing::TestWithParam<TokenCase> {};

TEST_P(ReadBaseName, TakesOneTokenAsText) {
  FakeConsole console(GetParam().input);
  char sv[cpg::max_base_name + 1];
  ASSERT_TRUE(cpg::read_base_name(console, sv));
  EXPECT_EQ(std::string(sv), GetParam().name);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadBaseName,
    testing::Values(
        TokenCase{"Plain", "SAVE1\n", "SAVE1"},
        TokenCase{"SpacesAround", "  SAVE1  \n", "SAVE1"},
        TokenCase{"SecondTokenIgnored", "SAVE1 SAVE2\n", "SAVE1"},
        TokenCase{"CaseKept", "save1\n", "save1"},
        TokenCase{"EightBytes", "ABCDEFGH\n", "ABCDEFGH"},
        TokenCase{"TabAndCrLf", "\tSAVE1\r\n", "SAVE1"},
        TokenCase{"CrInsideDropped", "SA\rVE1\n", "SAVE1"},
        TokenCase{"AllWhitespace", "\t\n\v\f\r SAVE1\n", "SAVE1"},
        TokenCase{"IdeographicSpaceKept", "\x81@SAVE1\n", "\x81@SAVE1"},
        TokenCase{"HighBytesKept", "\x83Z\x81\x40\xff\x80\n",
                  "\x83Z\x81\x40\xff\x80"},
        TokenCase{"CtrlZEndsInput", "SA\x1aVE1\n", "SA"},
        TokenCase{"CtrlZFirst", "\x1aSAVE1\n", ""},
        TokenCase{"ZeroByteEndsToken", "SA\0VE1\n"s, "SA"},
        TokenCase{"NoLineEnd", "SAVE1", "SAVE1"}, TokenCase{"Empty", "", ""},
        TokenCase{"OnlyWhitespace", "  \n\n", ""},
        TokenCase{"DirectoryPart", "saves/SLOT_10\n", "saves/SLOT_10"},
        TokenCase{"LongestAccepted", std::string(cpg::max_base_name, 'A'),
                  std::string(cpg::max_base_name, 'A')}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReadBaseName, RefusesALongerTokenWithoutReadingOn) {
  FakeConsole console(std::string(cpg::max_base_name + 100, 'A'));
  char sv[cpg::max_base_name + 1];
  EXPECT_FALSE(cpg::read_base_name(console, sv));
  EXPECT_EQ(console.bytes_read, cpg::max_base_name + 1);
}

std::vector<unsigned char> random_save(std::size_t length) {
  const std::string bytes = random_bytes(length, static_cast<unsigned>(length));
  return {bytes.begin(), bytes.end()};
}

// How the disk serves the run: bytes whole or a few at a time, with a lock
// or, where the file system refuses locks, without one; at once or after
// another program lets go of the file, waited for holding the file or by
// letting go of it and trying again.
struct DiskCase {
  const char* label;
  std::vector<std::ptrdiff_t> read_plan, write_plan;
  bool refuse_lock = false, lock_busy = false, lease_held = false;
  int let_go_tries = 0;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.label; }

class PatchRunSuccess : public testing::TestWithParam<DiskCase> {};

TEST_P(PatchRunSuccess, PatchesTheNamedFileAndSaysSo) {
  const DiskCase& disk = GetParam();
  FakeConsole console("SAVE1\n");
  const auto before = random_save(cpg::image_size);
  FakeFiles files("SAVE1.CPG", before);
  files.read_plan = disk.read_plan;
  files.write_plan = disk.write_plan;
  files.refuse_lock = disk.refuse_lock;
  files.lock_busy = disk.lock_busy;
  files.lease_held = disk.lease_held;
  files.let_go_tries = disk.let_go_tries;
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files), 0);
  // The user is told of a wait once, and only when there is one.
  const bool waits = disk.lock_busy || disk.lease_held;
  EXPECT_EQ(console.output,
            waits ? expected_dialogue(rewrite::profile,
                                      {cpg::texts::waiting, cpg::texts::done})
                  : expected_dialogue(rewrite::profile, {cpg::texts::done}));
  EXPECT_TRUE(same_bytes(as_chars(files.content),
                         as_chars(patched(rewrite::profile, before))));
  // Each try that lets go closes the file and opens it again; then locked,
  // after a busy answer by waiting, then the name checked, before the first
  // look at the file; flushed after the last write and before the close.
  std::string order;
  for (int i = 0; i < disk.let_go_tries; ++i) order += "OBC";
  order += disk.refuse_lock                           ? "O"
           : disk.lock_busy && disk.let_go_tries == 0 ? "OBL"
                                                      : "OL";
  order += "NSKR+KW+FC";
  EXPECT_TRUE(std::regex_match(files.calls, std::regex(order))) << files.calls;
}

INSTANTIATE_TEST_SUITE_P(
    Disks, PatchRunSuccess,
    testing::Values(
        DiskCase{"Whole", {}, {}},
        DiskCase{"ShortReadsAndWrites", {1, 50000}, {1, 7}},
        DiskCase{"LockRefused", {}, {}, true},
        DiskCase{"LockBusyThenGranted", {}, {}, false, true},
        DiskCase{"LeaseHeld", {}, {}, false, false, true},
        DiskCase{"LeaseHeldThenLockBusy", {}, {}, false, true, true},
        DiskCase{"LockLetGoOfOnce", {}, {}, false, true, false, 1},
        // The tries are the wait, not opens of a changed save: more of them
        // than the bound on opens still end in the patch.
        DiskCase{"LockLetGoOfBeyondTheBound",
                 {},
                 {},
                 false,
                 true,
                 false,
                 cpg::max_opens + 2},
        DiskCase{"LeaseHeldThenLockLetGoOf", {}, {}, false, true, true, 3}),
    [](const auto& info) { return std::string(info.param.label); });

// What becomes of the save's name, or of the wait for the lock, while the
// run waits for another run to let go of the save, holding the save or
// letting go of it between tries.
struct MeanwhileCase {
  const char* label;
  void (*meanwhile)(FakeFiles&, const std::vector<unsigned char>& save);
  cpg::Text message;
  const char* calls;
};

void PrintTo(const MeanwhileCase& c, std::ostream* os) { *os << c.label; }

class PatchRunMeanwhile : public testing::TestWithParam<MeanwhileCase> {};

// The run patches the save that the name leads to once the run holds the
// lock, or nothing at all; it says that it waits once, however often it
// starts over.
TEST_P(PatchRunMeanwhile, PatchesWhatTheNameLeadsToOrNothing) {
  const MeanwhileCase& meanwhile = GetParam();
  FakeConsole console("SAVE1\n");
  const auto old_save = random_save(cpg::image_size);
  FakeFiles files("SAVE1.CPG", old_save);
  files.lock_busy = true;
  meanwhile.meanwhile(files, random_save(cpg::image_size + 1));
  const auto renamed_over = files.renamed_over;
  const bool done = meanwhile.message.sjis == cpg::texts::done.sjis;
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files),
            done ? 0 : 1);
  EXPECT_EQ(console.output,
            expected_dialogue(rewrite::profile,
                              {cpg::texts::waiting, meanwhile.message}));
  EXPECT_TRUE(std::regex_match(files.calls, std::regex(meanwhile.calls)))
      << files.calls;
  EXPECT_EQ(files.closes, files.opens);
  EXPECT_TRUE(same_bytes(as_chars(files.content), as_chars(old_save)));
  for (std::size_t i = 0; i < renamed_over.size(); ++i) {
    const bool named_at_the_end = i + 1 == renamed_over.size();
    EXPECT_TRUE(
        same_bytes(as_chars(files.renamed_over[i]),
                   as_chars(done && named_at_the_end
                                ? patched(rewrite::profile, renamed_over[i])
                                : renamed_over[i])))
        << "renamed over as save " << i;
  }
  if (!done) {
    EXPECT_EQ(files.writes, 0);
  }
  // A run that waits in the system takes what it finds then as final.
  if (files.let_go_tries == 0) {
    EXPECT_TRUE(files.pauses.empty());
  }
}

void renamed_over(FakeFiles& files, const std::vector<unsigned char>& save) {
  files.renamed_over = {save};
}

template <int times>
void renamed_over_again(FakeFiles& files,
                        const std::vector<unsigned char>& save) {
  files.renamed_over.assign(times, save);
}

void removed(FakeFiles& files, const std::vector<unsigned char>&) {
  files.removed = true;
}

void lock_wait_fails(FakeFiles& files, const std::vector<unsigned char>&) {
  files.lock_wait_fails = true;
}

// The same, on a platform that lets go of the save between tries.
template <void (*change)(FakeFiles&, const std::vector<unsigned char>&),
          int tries = 1>
void letting_go(FakeFiles& files, const std::vector<unsigned char>& save) {
  files.let_go_tries = tries;
  change(files, save);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PatchRunMeanwhile,
    testing::Values(
        MeanwhileCase{"RenamedOver", renamed_over, cpg::texts::done,
                      "OBLNCOLNSKR+KW+FC"},
        MeanwhileCase{"Removed", removed, cpg::texts::not_found, "OBLNC"},
        MeanwhileCase{"RenamedOverThenRemoved",
                      [](FakeFiles& files, const auto& save) {
                        renamed_over(files, save);
                        files.removed = true;
                      },
                      cpg::texts::not_found, "OBLNCOLNC"},
        MeanwhileCase{"RenamedOverUntilTheLastOpen",
                      renamed_over_again<cpg::max_opens - 1>, cpg::texts::done,
                      "OBLNC(OLNC){6}OLNSKR+KW+FC"},
        MeanwhileCase{"RenamedOverBeyondTheLastOpen",
                      renamed_over_again<cpg::max_opens>, cpg::texts::not_found,
                      "OBLNC(OLNC){7}"},
        // The holder may still be at work on the save.
        MeanwhileCase{"LockWaitFails", lock_wait_fails, cpg::texts::read_failed,
                      "OBC"},
        MeanwhileCase{"LetGoOfThenRenamedOver", letting_go<renamed_over>,
                      cpg::texts::done, "OBCOLNSKR+KW+FC"},
        MeanwhileCase{"LetGoOfThenRemoved", letting_go<removed>,
                      cpg::texts::not_found, "OBC"},
        // A new save at every try: the tries do not count as opens.
        MeanwhileCase{"LetGoOfAndRenamedOverBeyondTheLastOpen",
                      letting_go<renamed_over_again<cpg::max_opens + 1>,
                                 cpg::max_opens + 1>,
                      cpg::texts::done, "(OBC){9}OLNSKR+KW+FC"},
        MeanwhileCase{"LetGoOfThenTheTryFails", letting_go<lock_wait_fails, 2>,
                      cpg::texts::read_failed, "OBCOBCOC"}),
    [](const auto& info) { return std::string(info.param.label); });

// What the tries of a run that lets go of the save while the lock is busy
// meet once the holder is done: the game (or a scanner) at work on the save
// for a while, or the save gone for good.
struct TryingCase {
  const char* label;
  std::vector<int> failed_opens;
  bool removed;
  int renamed_over;  // new saves renamed over the name, one per check
  cpg::Text message;
  const char* calls;
};

void PrintTo(const TryingCase& c, std::ostream* os) { *os << c.label; }

class PatchRunTryingAgain : public testing::TestWithParam<TryingCase> {};

// The run keeps trying, silently, while the save is absent, refused or not
// yet usable, and patches it once it is back; it gives up only once the
// same answer has held for the settled time, and then writes nothing.
TEST_P(PatchRunTryingAgain, PatchesTheSaveOnceBackOrGivesUpOnceSettled) {
  const TryingCase& trying = GetParam();
  FakeConsole console("SAVE1\n");
  const auto old_save = random_save(cpg::image_size);
  FakeFiles files("SAVE1.CPG", old_save);
  files.lock_busy = true;
  files.let_go_tries = 1;
  files.failed_opens = trying.failed_opens;
  files.removed = trying.removed;
  files.renamed_over.assign(static_cast<std::size_t>(trying.renamed_over),
                            old_save);
  const bool done = trying.message.sjis == cpg::texts::done.sjis;
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files),
            done ? 0 : 1);
  EXPECT_EQ(console.output,
            expected_dialogue(rewrite::profile,
                              {cpg::texts::waiting, trying.message}));
  EXPECT_TRUE(std::regex_match(files.calls, std::regex(trying.calls)))
      << files.calls;
  EXPECT_EQ(files.closes, files.opens);
  if (done) {
    EXPECT_TRUE(files.failed_opens.empty())
        << "gave up while the save was away";
    const auto& named =
        trying.renamed_over == 0 ? files.content : files.renamed_over.back();
    EXPECT_TRUE(same_bytes(as_chars(named),
                           as_chars(patched(rewrite::profile, old_save))));
    return;
  }
  EXPECT_EQ(files.writes, 0);
  if (files.opens < cpg::max_opens) {
    // Given up at the first try after the settled time, not before.
    const std::int64_t held = files.last_open_at - files.first_failed_at;
    EXPECT_GE(held, cpg::settled_ms);
    EXPECT_LT(held, cpg::settled_ms + cpg::longest_pause_ms * 5 / 4);
  }
}

std::vector<int> times(int count, int met) {
  std::vector<int> answers(static_cast<std::size_t>(count), met);
  return answers;
}

// Answers that change from try to try: no answer holds for long.
std::vector<int> changing(int count) {
  std::vector<int> answers;
  answers.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    answers.push_back(i % 2 == 0 ? cpg::not_opened::absent
                                 : cpg::not_opened::refused);
  }
  return answers;
}

using cpg::not_opened::absent;
using cpg::not_opened::refused;
using cpg::not_opened::unusable;

INSTANTIATE_TEST_SUITE_P(
    Tries, PatchRunTryingAgain,
    testing::Values(
        TryingCase{"AbsentThenBack", times(4, absent), false, 0,
                   cpg::texts::done, "OBCOLNSKR+KW+FC"},
        TryingCase{"RefusedThenFree", times(4, refused), false, 0,
                   cpg::texts::done, "OBCOLNSKR+KW+FC"},
        TryingCase{"NotYetUsableThenUsable", times(4, unusable), false, 0,
                   cpg::texts::done, "OBCOLNSKR+KW+FC"},
        // Longer than the settled time in all, but never one answer for
        // that long.
        TryingCase{"ChangingAnswersThenBack", changing(12), false, 0,
                   cpg::texts::done, "OBCOLNSKR+KW+FC"},
        TryingCase{"AbsentForGood", {}, true, 0, cpg::texts::not_found, "OBC"},
        TryingCase{"RefusedForGood", times(1000, refused), false, 0,
                   cpg::texts::not_found, "OBC"},
        // The name leads nowhere at the check (a save marked for deletion
        // reads so), and then no save comes.
        TryingCase{"NowhereAtTheCheckThenAbsent",
                   {},
                   true,
                   1,
                   cpg::texts::not_found,
                   "OBCOLNC"},
        // The bound on opens keeps its meaning between the tries.
        TryingCase{"ReplacedAtEveryCheck", times(2, absent), false,
                   cpg::max_opens + 1, cpg::texts::not_found, "OBC(OLNC){8}"}),
    [](const auto& info) { return std::string(info.param.label); });

// Other runs hold each new save that the game renames over the name: the
// busy tries between the checks break the row of opens of another file,
// and the run waits its turn on the last save.
TEST(PatchRunTryingAgain, ABusyLockEndsTheRowOfOpens) {
  FakeConsole console("SAVE1\n");
  const auto old_save = random_save(cpg::image_size);
  FakeFiles files("SAVE1.CPG", old_save);
  files.lock_busy = true;
  files.let_go_tries = 1;
  files.busy_after_each_check = true;
  files.renamed_over.assign(2 * cpg::max_opens + 3, old_save);
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files), 0);
  EXPECT_TRUE(
      std::regex_match(files.calls, std::regex("OBC(OLNCOBC){9}OLNSKR+KW+FC")))
      << files.calls;
  EXPECT_TRUE(same_bytes(as_chars(files.renamed_over.back()),
                         as_chars(patched(rewrite::profile, old_save))));
}

// The pauses of a long wait: about a tenth of a second at first, about a
// second and a half once the run has waited a few seconds, never in step
// with a run of another seed.
TEST(PatchRunTryingAgain, PausesGrowToASecondAndAHalfAndSpread) {
  std::vector<std::uint32_t> pauses[2];
  for (std::uint32_t seed : {1U, 2U}) {
    FakeConsole console("SAVE1\n");
    FakeFiles files("SAVE1.CPG", random_save(cpg::image_size));
    files.lock_busy = true;
    files.let_go_tries = 60;
    files.seed_value = seed;
    EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files), 0);
    pauses[seed - 1] = files.pauses;
  }
  const auto& first = pauses[0];
  ASSERT_EQ(first.size(), 60U);
  EXPECT_GE(first[0], 75U);
  EXPECT_LE(first[0], 125U);
  std::int64_t waited = 0;
  std::size_t long_from = 0;
  while (long_from < first.size() && first[long_from] < 1000) {
    waited += first[long_from++];
  }
  EXPECT_LE(waited, 4500) << "still trying often after four seconds and a half";
  std::int64_t late = 0;
  for (std::size_t i = 20; i < first.size(); ++i) {
    EXPECT_GE(first[i], 1125U);
    EXPECT_LE(first[i], 1875U);
    late += first[i];
  }
  EXPECT_GE(late / 40, 1350);
  EXPECT_LE(late / 40, 1650);
  EXPECT_NE(first, pauses[1]) << "two runs pause in step";
}

TEST(PatchRun, AlwaysAddsTheExtensionInUpperCase) {
  FakeConsole console("SAVE.CPG\n");
  FakeFiles files("SAVE.CPG", random_save(cpg::image_size));
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files), 1);
  EXPECT_EQ(files.opened_as, "SAVE.CPG.CPG");
  EXPECT_EQ(console.output,
            expected_dialogue(rewrite::profile, {cpg::texts::not_found}));
}

TEST(PatchRun, TriesJustTheExtensionWhenNoNameIsTyped) {
  FakeConsole console("");
  FakeFiles files("SAVE1.CPG", random_save(cpg::image_size));
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files), 1);
  EXPECT_EQ(files.opened_as, ".CPG");
}

TEST(PatchRun, RefusesAnOverlongNameWithoutOpening) {
  FakeConsole console(std::string(cpg::max_base_name + 1, 'A') + "\n");
  FakeFiles files("SAVE1.CPG", random_save(cpg::image_size));
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files), 1);
  EXPECT_EQ(files.opened_as, "");
  EXPECT_EQ(console.output,
            expected_dialogue(rewrite::profile, {cpg::texts::not_found}));
}

}  // namespace

namespace {

// Each fault of the disk, and what the user must be told.
struct FaultCase {
  const char* label;
  void (*inject)(FakeFiles&);
  cpg::Text message;
  bool may_have_written;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class PatchRunFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PatchRunFault, ReportsItAndNeverSaysDone) {
  const FaultCase& fault = GetParam();
  FakeConsole console("SAVE1\n");
  FakeFiles files("SAVE1.CPG", random_save(cpg::image_size + 10));
  fault.inject(files);
  const auto stored = files.content;
  EXPECT_EQ(cpg::patch_run(rewrite::profile, console, files, files), 1);
  EXPECT_EQ(console.output,
            expected_dialogue(rewrite::profile, {fault.message}));
  EXPECT_FALSE(files.is_open);
  if (!fault.may_have_written) {
    EXPECT_TRUE(same_bytes(as_chars(files.content), as_chars(stored)));
  }
  // A run that has not waited takes the first answer as final.
  EXPECT_TRUE(files.pauses.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PatchRunFault,
    testing::Values(
        FaultCase{"Open", [](FakeFiles& f) { f.fail_open = true; },
                  cpg::texts::not_found, false},
        FaultCase{"Size", [](FakeFiles& f) { f.fail_size = true; },
                  cpg::texts::read_failed, false},
        FaultCase{"Empty", [](FakeFiles& f) { f.content.clear(); },
                  cpg::texts::wrong_size, false},
        FaultCase{"OneByteShort",
                  [](FakeFiles& f) { f.content.resize(cpg::image_size - 1); },
                  cpg::texts::wrong_size, false},
        FaultCase{"Seek", [](FakeFiles& f) { f.fail_seek = true; },
                  cpg::texts::read_failed, false},
        FaultCase{"ReadError", [](FakeFiles& f) { f.read_plan = {-1}; },
                  cpg::texts::read_failed, false},
        FaultCase{"ReadNothing", [](FakeFiles& f) { f.read_plan = {0}; },
                  cpg::texts::read_failed, false},
        FaultCase{"ReadShortThenError",
                  [](FakeFiles& f) {
                    f.read_plan = {1000, -1};
                  },
                  cpg::texts::read_failed, false},
        FaultCase{"WriteError", [](FakeFiles& f) { f.write_plan = {-1}; },
                  cpg::texts::write_failed, false},
        FaultCase{"WriteShortThenError",
                  [](FakeFiles& f) {
                    f.write_plan = {1000, -1};
                  },
                  cpg::texts::write_failed, true},
        FaultCase{"WriteNothing", [](FakeFiles& f) { f.write_plan = {0}; },
                  cpg::texts::write_failed, false},
        // The device reports the error only when the bytes reach it.
        FaultCase{"Flush", [](FakeFiles& f) { f.fail_flush = true; },
                  cpg::texts::write_failed, true},
        FaultCase{"Close", [](FakeFiles& f) { f.fail_close = true; },
                  cpg::texts::write_failed, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
