// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A file's bytes as a tool leaves them after a successful run: the image
// patched by the tool's patch set, the tail of a longer file kept.
#pragma once

#include <algorithm>
#include <memory>

#include "patch_run.h"

template <typename Bytes>
Bytes patched(const cpg::ToolProfile& tool, Bytes bytes) {
  auto dat = std::make_unique<cpg::Image>();
  std::copy_n(bytes.begin(), dat->size(), dat->begin());
  tool.patch_set(*dat);
  std::copy(dat->begin(), dat->end(), bytes.begin());
  return bytes;
}
