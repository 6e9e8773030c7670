// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The tools open a save that other programs have open, as far as those
// programs share it, and write no byte past the image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;
// A program of this machine that takes no lock keeps writing the save past
// the image while the tool runs (no share mode is involved, whatever the
// target): the tool does its work, says so, and writes the image alone.
TEST(UnlockedWriter, ToolPatchesTheImageAndLeavesTheBytesPastIt) {
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  // The other program writes only past the image, so both results show.
  const std::string before = random_bytes(cpg::image_size + 512, 5);
  e2e::write_file(save, before);

  const pid_t writer = fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) {
    const int fd = open(save.c_str(), O_WRONLY);
    const char tail[512] = {'X'};
    for (int i = 0; fd != -1 && i < 20000; ++i) {
      if (pwrite(fd, tail, sizeof tail, cpg::image_size) != sizeof tail) {
        _exit(1);
      }
    }
    _exit(fd == -1 ? 1 : 0);
  }
  const auto result =
      e2e::run(e2e::tool_under_test(), folder.path(), "SAVE1\n");
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(), {cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  std::string expected = patched(e2e::profile(e2e::tool_under_test()), before);
  expected.replace(cpg::image_size, 512,
                   std::string(1, 'X') + std::string(511, '\0'));
  EXPECT_TRUE(same_bytes(e2e::read_file(save), expected));
}

struct HeldCase {
  const char* label;
  const char* sharing;  // how the other program opened the save
  cpg::Text message;
  bool patched;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.label; }

class HeldOpen : public testing::TestWithParam<HeldCase> {};

// Another Windows program has the save open for reading and writing: when
// it shares the file the tool works beside it, and when it does not the
// tool cannot open the file and leaves it alone.
TEST_P(HeldOpen, ToolSharesTheFileOrLeavesItAlone) {
  CPG_REQUIRES(share_modes);
  const HeldCase& held = GetParam();
  const std::string holder = e2e::target().hold_open.string();
  e2e::ScratchFolder folder;
  const std::string before = random_bytes(cpg::image_size, 11);
  e2e::write_file(folder / "SAVE1.CPG", before);

  const auto result = e2e::run(
      e2e::tool_under_test(), folder.path(), "SAVE1\n",
      {.file_size_limit = 0, .wrapper = {holder, held.sharing, "SAVE1.CPG"}});
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(), {held.message}));
  EXPECT_EQ(result.status, held.patched ? 0 : 1);
  EXPECT_TRUE(same_bytes(
      e2e::read_file(folder / "SAVE1.CPG"),
      held.patched ? patched(e2e::profile(e2e::tool_under_test()), before)
                   : before));
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldOpen,
    testing::Values(HeldCase{"Shared", "share", cpg::texts::done, true},
                    HeldCase{"NotShared", "deny", cpg::texts::not_found,
                             false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
