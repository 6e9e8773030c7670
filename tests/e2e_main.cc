// The end-to-end suite reads the description of what it tests before any
// test runs, and refuses to run on a malformed one.
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "target.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  try {
    e2e::target();
  } catch (const std::invalid_argument& fault) {
    std::cerr << "the target under test is not described right: "
              << fault.what() << " (see tests/target.h)\n";
    return 2;
  }
  return RUN_ALL_TESTS();
}
