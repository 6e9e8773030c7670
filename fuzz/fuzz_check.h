// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Invariant checks for the fuzz targets: a broken invariant aborts, so that
// libFuzzer stops and keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool holds, const char* invariant) {
  if (holds) return;
  // Nothing is left to do should stderr fail too.
  (void)std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

}  // namespace fuzz
