// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The base-name rule for standard input, written out step by step apart
// from the reader, so that fuzz targets can check the reader against it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "patch_run.h"

namespace fuzz {

struct ExpectedToken {
  bool refused = false;  // longer than cpg::max_base_name
  std::string name;      // empty when refused
  // Raw input bytes the reader must take: up to the byte that ends the
  // token (or shows it too long), never one more.
  std::size_t bytes_read = 0;
};

inline bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

inline ExpectedToken expected_token(std::string_view input) {
  // The input as text, each byte with its raw offset: carriage returns
  // dropped, byte 26 ends it.
  std::string text;
  std::vector<std::size_t> raw_offset;
  std::size_t raw_end = input.size();
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r') continue;
    if (input[i] == 26) {
      raw_end = i + 1;
      break;
    }
    text.push_back(input[i]);
    raw_offset.push_back(i);
  }

  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && text[end] != '\0' && !is_space(text[end])) {
    ++end;
  }

  ExpectedToken token;
  if (end - start > cpg::max_base_name) {
    token.refused = true;
    token.bytes_read = raw_offset[start + cpg::max_base_name] + 1;
    return token;
  }
  token.name = text.substr(start, end - start);
  token.bytes_read = end < text.size() ? raw_offset[end] + 1 : raw_end;
  return token;
}

}  // namespace fuzz
