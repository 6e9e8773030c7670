// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpg_image.h"

namespace {

using cpg::Image;

struct StrideCase {
  std::int32_t first;
  std::int32_t last;
};

class StridePatch : public testing::TestWithParam<StrideCase> {};

TEST_P(StridePatch, SetsOneByteInEachOfTheSixtyEntries) {
  const auto [first, last] = GetParam();
  Image dat{};
  cpg::stride_patch(dat, first, 7);
  std::vector<std::int32_t> stored;
  for (std::int32_t i = 0; i < cpg::image_size; ++i) {
    if (dat[static_cast<std::size_t>(i)] != 0) stored.push_back(i);
  }
  ASSERT_EQ(stored.size(), 60u);
  EXPECT_EQ(stored.front(), first);
  EXPECT_EQ(stored.back(), last);
  for (std::size_t k = 1; k < stored.size(); ++k) {
    EXPECT_EQ(stored[k] - stored[k - 1], 56);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, StridePatch,
    testing::Values(StrideCase{114372, 117676}, StrideCase{114378, 117682},
                    StrideCase{114383, 117687}, StrideCase{114384, 117688},
                    StrideCase{114408, 117712}),
    [](const auto& info) { return "From" + std::to_string(info.param.first); });

TEST(FieldOffset, CountsEntriesOf56BytesFrom114372) {
  EXPECT_EQ(cpg::field_offset(0, 0), 114372);
  EXPECT_EQ(cpg::field_offset(0, 11), 114383);
  EXPECT_EQ(cpg::field_offset(43, 5), 116785);
  EXPECT_EQ(cpg::field_offset(58, 23), 117643);
  EXPECT_EQ(cpg::field_offset(59, 0), 117676);
  // The last byte of the image is field +36 of entry 59.
  EXPECT_EQ(cpg::field_offset(59, 36), cpg::image_size - 1);
}

}  // namespace
