// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The two patch sets on an image of random bytes, as a run applies them.
#include <benchmark/benchmark.h>

#include <random>

#include "forbidden.h"
#include "rewrite.h"

namespace {

cpg::Image random_image() {
  std::mt19937 random(1);
  cpg::Image dat;
  for (auto& byte : dat) byte = static_cast<std::uint8_t>(random());
  return dat;
}

void patch_set(benchmark::State& state, void (*patch)(cpg::Image&)) {
  cpg::Image dat = random_image();
  for (auto _ : state) {
    patch(dat);
    benchmark::DoNotOptimize(dat.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(patch_set, rewrite, rewrite::patch_set);
BENCHMARK_CAPTURE(patch_set, forbidden, forbidden::patch_set);

}  // namespace

BENCHMARK_MAIN();
