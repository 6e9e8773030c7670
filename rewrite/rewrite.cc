// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "rewrite.h"

namespace rewrite {
namespace {

// Every store below lies inside the image: none reaches past field +23 of
// the last entry.
static_assert(cpg::field_offset(cpg::entry_count - 1, 23) < cpg::image_size);

// Index in dat of field +n of entry k.
std::size_t at(std::int32_t k, std::int32_t n) {
  return static_cast<std::size_t>(cpg::field_offset(k, n));
}

void set_if_nonzero(std::uint8_t& byte) {
  if (byte != 0) byte = 99;
}

// The entry's three set-if-nonzero bytes, from field +n on.
void set_group_if_nonzero(cpg::Image& dat, std::int32_t k, std::int32_t n) {
  for (std::int32_t j = 0; j < 3; ++j) {
    set_if_nonzero(dat[at(k, n + j)]);
  }
}

}  // namespace

void patch_set(cpg::Image& dat) {
  dat[44540] = 127;  // 0xADFC
  dat[44541] = 150;
  dat[44542] = 152;

  // Fields +0, +6, +10 and +12 of every entry: the stores of the stride
  // patches from 114372, 114378, 114382 and 114384, made in one pass over
  // the entries for a quarter of the loop overhead. They touch different
  // bytes, so the order changes nothing.
  for (std::int32_t k = 0; k < cpg::entry_count; ++k) {
    dat[at(k, 0)] = 99;
    dat[at(k, 6)] = 10;
    dat[at(k, 10)] = 10;
    dat[at(k, 12)] = 99;
  }

  // After the strides, so field +6 of the odd entries from 43 on ends as 99.
  // In ascending offsets: +13 in entries 0 to 42; from entry 43 on, +5 in
  // odd entries and +21 in even ones, each group in a loop of its own rather
  // than a choice made per entry.
  for (std::int32_t k = 0; k <= 42; ++k) set_group_if_nonzero(dat, k, 13);
  for (std::int32_t k = 43; k < cpg::entry_count; k += 2) {
    set_group_if_nonzero(dat, k, 5);
    if (k + 1 < cpg::entry_count) set_group_if_nonzero(dat, k + 1, 21);
  }
}

}  // namespace rewrite
