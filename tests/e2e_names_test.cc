// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The name a user types is the file a tool patches, and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "snapshot.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;
using namespace std::string_literals;
struct NameCase {
  const char* label;
  std::string input;
  std::string file;  // the one that must be patched
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, PatchOnlyTheFileTheTokenNames) {
  const NameCase& name = GetParam();
  e2e::ScratchFolder folder;
  fs::create_directory(folder / "saves");
  // Decoys that a wrong reading of the input would hit.
  const std::vector<std::string> decoys = {"SAVE2.CPG", "SAVE.CPG", "SAVE1.cpg",
                                           "VE1.CPG", "saves/SLOT_1.CPG"};
  for (std::size_t i = 0; i < decoys.size(); ++i) {
    e2e::write_file(
        folder / decoys[i],
        random_bytes(cpg::image_size, static_cast<unsigned>(100 + i)));
  }
  const std::string before = random_bytes(cpg::image_size, 7);
  const std::string file = e2e::disk_name(name.file);
  e2e::write_file(folder / file, before);
  const auto untouched = snapshot(folder.path());

  const auto result =
      e2e::run(e2e::tool_under_test(), folder.path(), name.input);
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(), {cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  auto expected = untouched;
  expected[file] =
      digest(patched(e2e::profile(e2e::tool_under_test()), before));
  EXPECT_EQ(snapshot(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Names,
    testing::Values(
        NameCase{"SpacesAround", "  SAVE1  \n", "SAVE1.CPG"},
        NameCase{"FirstTokenOnly", "SAVE1 SAVE2\n", "SAVE1.CPG"},
        NameCase{"CaseKept", "save1\n", "save1.CPG"},
        NameCase{"EightBytes", "ABCDEFGH\n", "ABCDEFGH.CPG"},
        NameCase{"TabAndCrLf", "\tSAVE1\r\n", "SAVE1.CPG"},
        NameCase{"ExtensionTyped", "SAVE.CPG\n", "SAVE.CPG.CPG"},
        NameCase{"CtrlZEndsInput", "SA\x1aVE1\n", "SA.CPG"},
        NameCase{"ZeroByteEndsName", "SA\0VE1\n"s, "SA.CPG"},
        NameCase{"IdeographicSpaceKept", "\x81@SAVE1\n", "\x81@SAVE1.CPG"},
        NameCase{"ShiftJisName", "\x83Z\x81[\x83u\n", "\x83Z\x81[\x83u.CPG"},
        // The second byte of this character is 0x5C, a backslash byte, which
        // a byte-wise reading would take for a folder separator on Windows.
        NameCase{"TrailByteOfBackslash", "\x83\\1\n", "\x83\\1.CPG"},
        NameCase{"LongerThanEightBytes", "SLOT_10_BACKUP\n",
                 "SLOT_10_BACKUP.CPG"},
        NameCase{"DirectoryPart", "saves/SLOT_10\n", "saves/SLOT_10.CPG"}),
    [](const auto& info) { return std::string(info.param.label); });

// A save on disk, named through the device namespace, is still refused
// unopened: that namespace also leads to ports and pipes.
TEST(DeviceNamespace, ASaveNamedThroughItIsNeverOpened) {
  CPG_REQUIRES(device_namespace);
  e2e::ScratchFolder folder;
  const std::string before = random_bytes(cpg::image_size, 4);
  e2e::write_file(folder / "SAVE1.CPG", before);
  // Wine's drive Z: is the Linux root.
  std::string windows_name = "Z:" + (folder / "SAVE1").string();
  std::replace(windows_name.begin(), windows_name.end(), '/', '\\');
  const Tool tool = e2e::tool_under_test();
  for (const char* prefix : {R"(\\.\)", R"(\\?\)", R"(\??\)"}) {
    const auto result =
        e2e::run(tool, folder.path(), prefix + windows_name + "\n");
    EXPECT_EQ(result.output, e2e::dialogue(tool, {cpg::texts::not_found}))
        << prefix;
    EXPECT_EQ(result.status, 1) << prefix;
    EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"), before))
        << prefix;
  }
}

}  // namespace
