// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// strace before a run's command: its account of the run in a file, and
// system calls of the run made to fail or slowed (-e inject=).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

// strace before the whole command, with its options and its own account
// of the run in trace. A sanitizer build's leak check cannot run under a
// tracer, and would end every traced run with a failure of its own: it is
// left out of them.
inline std::vector<std::string> traced(
    const std::filesystem::path& trace,
    std::initializer_list<std::string> options) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> words = {
      "strace",
      "-f",
      "-o",
      trace.string(),
      "-E",
      "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") +
          ":detect_leaks=0"};
  words.insert(words.end(), options);
  words.emplace_back("--");
  return words;
}

// Changing the calls that injection names as it says (strace's -e inject=:
// error=, delay_enter=, ...).
inline std::vector<std::string> injecting(const std::string& injection,
                                          const std::filesystem::path& trace) {
  return traced(trace, {"-e", "inject=" + injection});
}

}  // namespace e2e
