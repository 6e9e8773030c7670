// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Any bytes as standard input to the base-name reader: the name it returns
// and the bytes it takes must match the plain model of the rule.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "fuzz_check.h"
#include "patch_run.h"
#include "token_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const fuzz::ExpectedToken expected = fuzz::expected_token(input);

  testing_fakes::FakeConsole console(input);
  // On the heap and exactly as large as promised, so that AddressSanitizer
  // sees any write past it.
  std::vector<char> name(cpg::max_base_name + 1, 'X');
  const bool accepted = cpg::read_base_name(console, name.data());

  fuzz::require(accepted != expected.refused,
                "a name is refused exactly when it is too long");
  fuzz::require(console.bytes_read == expected.bytes_read,
                "the reader takes no byte past the one ending the name");
  if (!accepted) return 0;

  const std::size_t length = strnlen(name.data(), name.size());
  fuzz::require(length < name.size(), "the name is terminated in its buffer");
  const std::string_view got(name.data(), length);
  for (const char c : got) {
    fuzz::require(!fuzz::is_space(c) && c != 26,
                  "the name holds no whitespace, carriage return or byte 26");
  }
  fuzz::require(got == expected.name, "the name is the first token");
  return 0;
}
