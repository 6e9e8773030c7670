// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Each tool's patch set on an image of random bytes, as a run applies it.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "tool_table.h"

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

}  // namespace

int main(int argc, char** argv) {
  for (const cpg::ToolEntry& tool : cpg::tool_table) {
    benchmark::RegisterBenchmark(
        ("patch_set/" + std::string(tool.name)).c_str(), patch_set,
        tool.profile.patch_set);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
