// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "forbidden.h"

namespace forbidden {

void patch_set(cpg::Image& dat) {
  cpg::stride_patch(dat, 114383, 8);  // 0x1BECF, field +11
}

}  // namespace forbidden
