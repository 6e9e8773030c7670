// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>

#include "forbidden.h"
#include "random_bytes.h"
#include "rewrite.h"

namespace {

using cpg::Image;

constexpr std::int32_t offset(std::int32_t k, std::int32_t n) {
  return 114372 + 56 * k + n;
}

Image random_image(unsigned seed) {
  const std::string bytes = random_bytes(cpg::image_size, seed);
  Image dat;
  std::copy(bytes.begin(), bytes.end(), dat.begin());
  return dat;
}

Image filled(std::uint8_t value) {
  Image dat;
  dat.fill(value);
  return dat;
}

// The 180 bytes that the Rewrite tool sets to 99 unless they are 0, listed
// from the table of groups rather than computed the tool's way.
std::set<std::int32_t> set_if_nonzero_bytes() {
  std::set<std::int32_t> bytes;
  for (std::int32_t k = 0; k <= 42; ++k) {
    for (std::int32_t n : {13, 14, 15}) bytes.insert(offset(k, n));
  }
  for (std::int32_t k = 43; k <= 59; k += 2) {
    for (std::int32_t n : {5, 6, 7}) bytes.insert(offset(k, n));
  }
  for (std::int32_t k = 44; k <= 58; k += 2) {
    for (std::int32_t n : {21, 22, 23}) bytes.insert(offset(k, n));
  }
  return bytes;
}

TEST(SetIfNonzeroBytes, MatchTheGroupTable) {
  const auto bytes = set_if_nonzero_bytes();
  ASSERT_EQ(bytes.size(), 180u);
  for (std::int32_t o : {114385, 114386, 114387, 116737, 116738, 116739, 116785,
                         116786, 116787, 117681, 117682, 117683, 116857, 116858,
                         116859, 117641, 117642, 117643}) {
    EXPECT_TRUE(bytes.count(o)) << o;
  }
  EXPECT_EQ(*bytes.rbegin(), 117683);
}

// What the Rewrite tool leaves in a byte at offset o that held before.
std::uint8_t rewritten(std::int32_t o, std::uint8_t before) {
  static const auto nonzero = set_if_nonzero_bytes();
  if (o == 44540) return 127;
  if (o == 44541) return 150;
  if (o == 44542) return 152;
  if (o >= 114372) {
    const std::int32_t k = (o - 114372) / 56;
    const std::int32_t n = (o - 114372) % 56;
    if (n == 0 || n == 12) return 99;
    if (n == 10) return 10;
    if (n == 6) return k >= 43 && k % 2 == 1 ? 99 : 10;
  }
  if (nonzero.contains(o)) return before == 0 ? 0 : 99;
  return before;
}

// An image with a short name, so that a test's name does not spell out its
// 117713 bytes.
struct NamedImage {
  const char* label;
  Image dat;
};

void PrintTo(const NamedImage& image, std::ostream* os) { *os << image.label; }

std::string label_of(const testing::TestParamInfo<NamedImage>& info) {
  return info.param.label;
}

class RewritePatchSet : public testing::TestWithParam<NamedImage> {};

TEST_P(RewritePatchSet, LeavesTheFinalStateTableAndNothingElse) {
  const Image before = GetParam().dat;
  Image dat = before;
  rewrite::patch_set(dat);
  for (std::int32_t o = 0; o < cpg::image_size; ++o) {
    const auto i = static_cast<std::size_t>(o);
    ASSERT_EQ(dat[i], rewritten(o, before[i])) << "offset " << o;
  }
}

TEST_P(RewritePatchSet, LeavesField11Alone) {
  Image dat = GetParam().dat;
  rewrite::patch_set(dat);
  for (std::int32_t k = 0; k < 60; ++k) {
    const auto i = static_cast<std::size_t>(offset(k, 11));
    EXPECT_EQ(dat[i], GetParam().dat[i]) << "entry " << k;
  }
}

TEST_P(RewritePatchSet, IsIdempotent) {
  Image once = GetParam().dat;
  rewrite::patch_set(once);
  Image twice = once;
  rewrite::patch_set(twice);
  EXPECT_EQ(once, twice);
}

INSTANTIATE_TEST_SUITE_P(Images, RewritePatchSet,
                         testing::Values(NamedImage{"Zeros", filled(0)},
                                         NamedImage{"AllFF", filled(255)},
                                         NamedImage{"Random1", random_image(1)},
                                         NamedImage{"Random2",
                                                    random_image(2)}),
                         label_of);

struct NonzeroCase {
  std::uint8_t before;
  std::uint8_t after;
};

class SetIfNonzero : public testing::TestWithParam<NonzeroCase> {};

TEST_P(SetIfNonzero, TurnsEveryNonzeroValueInto99) {
  const auto [before, after] = GetParam();
  Image dat = filled(before);
  rewrite::patch_set(dat);
  for (std::int32_t o : set_if_nonzero_bytes()) {
    if (o % 56 == (114372 + 6) % 56) continue;  // field +6, set to 10 first
    ASSERT_EQ(dat[static_cast<std::size_t>(o)], after) << "offset " << o;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, SetIfNonzero,
                         testing::Values(NonzeroCase{0, 0}, NonzeroCase{1, 99},
                                         NonzeroCase{98, 99},
                                         NonzeroCase{99, 99},
                                         NonzeroCase{200, 99}),
                         [](const auto& info) {
                           return "From" + std::to_string(info.param.before);
                         });

TEST(RewritePatchSet, EntryFiftyNineGetsItsPartialFields) {
  Image dat = filled(0);
  rewrite::patch_set(dat);
  EXPECT_EQ(dat[offset(59, 0)], 99);
  EXPECT_EQ(dat[offset(59, 5)], 0);
  EXPECT_EQ(dat[offset(59, 6)], 99);  // 10 from the stride, then nonzero
  EXPECT_EQ(dat[offset(59, 7)], 0);
  EXPECT_EQ(dat[offset(59, 10)], 10);
  EXPECT_EQ(dat[offset(59, 12)], 99);
}

TEST(ForbiddenPatchSet, SetsField11OfEveryEntryTo8AndNothingElse) {
  for (const Image& before : {filled(8), random_image(3)}) {
    Image dat = before;
    forbidden::patch_set(dat);
    for (std::int32_t o = 0; o < cpg::image_size; ++o) {
      const auto i = static_cast<std::size_t>(o);
      const bool field11 = o >= 114372 && (o - 114372) % 56 == 11;
      ASSERT_EQ(dat[i], field11 ? 8 : before[i]) << "offset " << o;
    }
  }
}

TEST(BothPatchSets, ChangeDisjointBytesSoTheirOrderDoesNotMatter) {
  Image rewrite_first = random_image(4);
  Image forbidden_first = rewrite_first;
  rewrite::patch_set(rewrite_first);
  forbidden::patch_set(rewrite_first);
  forbidden::patch_set(forbidden_first);
  rewrite::patch_set(forbidden_first);
  EXPECT_EQ(rewrite_first, forbidden_first);
}

}  // namespace
