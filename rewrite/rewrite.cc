#include "rewrite.h"

namespace rewrite {
namespace {

void set_if_nonzero(std::uint8_t& byte) {
  if (byte != 0) byte = 99;
}

// In-entry offset of the entry's three set-if-nonzero bytes: +13 in entries
// 0 to 42; from entry 43 on, +5 in odd entries and +21 in even ones.
std::int32_t nonzero_group(std::int32_t k) {
  if (k <= 42) return 13;
  return k % 2 == 1 ? 5 : 21;
}

}  // namespace

void patch_set(cpg::Image& dat) {
  dat[44540] = 127;  // 0xADFC
  dat[44541] = 150;
  dat[44542] = 152;

  cpg::stride_patch(dat, 114372, 99);  // field +0
  cpg::stride_patch(dat, 114378, 10);  // field +6
  cpg::stride_patch(dat, 114382, 10);  // field +10
  cpg::stride_patch(dat, 114384, 99);  // field +12

  // After the strides, so field +6 of the odd entries from 43 on ends as 99.
  for (std::int32_t k = 0; k < cpg::entry_count; ++k) {
    const std::int32_t n = nonzero_group(k);
    for (std::int32_t j = 0; j < 3; ++j) {
      set_if_nonzero(
          dat[static_cast<std::size_t>(cpg::field_offset(k, n + j))]);
    }
  }
}

}  // namespace rewrite
