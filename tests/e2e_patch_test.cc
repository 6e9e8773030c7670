// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The built tools patch a save in place, once, and say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

using e2e::Tool;
struct SuccessCase {
  const char* label;
  std::size_t length;
};

void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.label; }

class Success : public testing::TestWithParam<SuccessCase> {};

TEST_P(Success, PatchesTheSaveInPlaceAndSaysSo) {
  const auto [label, length] = GetParam();
  const Tool tool = e2e::tool_under_test();
  e2e::ScratchFolder folder;
  const std::string before =
      random_bytes(length, static_cast<unsigned>(length));
  e2e::write_file(folder / "SAVE1.CPG", before);

  const auto result = e2e::run(tool, folder.path(), "SAVE1\n");
  EXPECT_EQ(result.output, e2e::dialogue(tool, {cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  // A longer file keeps its length and its tail past the image.
  EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"),
                         patched(e2e::profile(tool), before)));

  // A second run changes nothing more.
  e2e::run(tool, folder.path(), "SAVE1\n");
  EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"),
                         patched(e2e::profile(tool), before)));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Success,
    testing::Values(SuccessCase{"FullSize", cpg::image_size},
                    SuccessCase{"Longer", cpg::image_size + 5000},
                    SuccessCase{"OneByteLonger", cpg::image_size + 1}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
