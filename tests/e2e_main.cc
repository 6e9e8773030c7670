// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The end-to-end suite reads the description of what it tests (--target
// FILE, tests/target.h) before any test runs, and refuses to run on a
// malformed one; --tool NAME chooses the tool under test (by default the
// first of the build). Listing the tests needs neither.
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "target.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const char* file = nullptr;
  try {
    for (int i = 1; i < argc; i += 2) {
      const std::string_view option = argv[i];
      if (i + 1 == argc || (option != "--target" && option != "--tool")) {
        throw std::invalid_argument(
            "the suite takes --target FILE and "
            "--tool NAME, not " +
            std::string(option));
      }
      if (option == "--target") file = argv[i + 1];
      if (option == "--tool") e2e::set_tool_under_test(argv[i + 1]);
    }
    if (file == nullptr) {
      throw std::invalid_argument(
          "no description named: run e2e_tests --target FILE (the build "
          "writes one for each run, tests/NAME.target in its folder)");
    }
    e2e::load_target(file);
  } catch (const std::invalid_argument& fault) {
    std::cerr << "the target under test is not described right: "
              << fault.what() << " (see tests/target.h)\n";
    return 2;
  }
  return RUN_ALL_TESTS();
}
