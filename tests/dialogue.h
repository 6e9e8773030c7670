// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// What a patch run writes, as every test and the fuzzer expect it: the
// tool's title line and the by-line (its banner), then each message in turn;
// in Shift_JIS, as to a file or a pipe, or in UTF-8, as to a UTF-8 terminal,
// with '\n' line ends.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "patch_run.h"
#include "texts.h"

enum class Encoding { sjis, utf8 };

inline std::string expected_dialogue(
    const cpg::ToolProfile& tool,
    std::initializer_list<cpg::Text> messages = {},
    Encoding encoding = Encoding::sjis) {
  const auto shown = [encoding](const cpg::Text& text) {
    return encoding == Encoding::utf8 ? text.utf8 : text.sjis;
  };
  std::string output(shown(tool.title));
  output += shown(cpg::texts::by_line);
  for (const cpg::Text& message : messages) output += shown(message);
  return output;
}

// The words of a text without the blanks (ideographic ones too) and line
// ends around them; the blanks between its parts stay.
inline std::string_view words(std::string_view text) {
  constexpr std::string_view blanks[] = {" ", "\n", "\u3000"};
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view blank : blanks) {
      if (text.starts_with(blank)) {
        text.remove_prefix(blank.size());
        trimmed = true;
      }
      if (text.ends_with(blank)) {
        text.remove_suffix(blank.size());
        trimmed = true;
      }
    }
  }
  return text;
}
