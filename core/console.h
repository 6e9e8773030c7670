// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Standard input and output as the patch run sees them.
#pragma once

#include <string_view>

namespace cpg {

// One console text, kept in both encodings it is shown in: the Shift_JIS
// (code page 932) bytes and the same words in UTF-8. '\n' is one line end.
// Nothing converts between them at run time, so no converter or locale file
// is needed where the tools run.
struct Text {
  std::string_view sjis;
  std::string_view utf8;
};

// Never destroyed through this interface. With no virtual destructor the
// tools' console and file access are destroyed trivially, so that a run
// registers nothing for its exit, and their tables of functions are shorter,
// with fewer relocations for a static-pie tool's start (some 280
// instructions of a run in all).
class Console {
 public:
  // Writes one text as its output takes it: the Shift_JIS bytes, the UTF-8
  // copy on a UTF-8 terminal, the Shift_JIS converted to UTF-16 on a Windows
  // console of another code page. '\n' becomes the platform's line end.
  virtual void write(const Text& text) = 0;
  // The next raw byte of standard input, or -1 at its end or on error.
  virtual int read_byte() = 0;

 protected:
  ~Console() = default;
};

// This process's standard input and output.
Console& system_console();

// Called once the run is over. Where the console window closes as the
// process ends (a tool started by double-click on Windows), waits for a key
// so that the last message can be read; elsewhere does nothing.
void pause_before_window_closes();

}  // namespace cpg
