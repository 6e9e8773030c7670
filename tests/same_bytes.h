// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Compares two byte strings and names the first difference, instead of
// printing 117713 bytes of each.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

inline testing::AssertionResult same_bytes(std::string_view actual,
                                           std::string_view expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at]) {
    ++at;
  }
  auto failure = testing::AssertionFailure();
  failure << "lengths " << actual.size() << " and " << expected.size();
  if (at < actual.size() && at < expected.size()) {
    failure << "; first difference at offset " << at << ": "
            << static_cast<int>(static_cast<unsigned char>(actual[at]))
            << " instead of "
            << static_cast<int>(static_cast<unsigned char>(expected[at]));
  }
  return failure;
}

template <typename Bytes>
std::string_view as_chars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
