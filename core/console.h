// Standard input and output as the patch run sees them.
#pragma once

#include <string_view>

namespace cpg {

class Console {
 public:
  virtual ~Console() = default;

  // Writes one Shift_JIS text whose line ends are '\n'. The console turns
  // them into the platform's line end and, where the terminal expects
  // another encoding, converts the text.
  virtual void write(std::string_view sjis) = 0;
  // The next raw byte of standard input, or -1 at its end or on error.
  virtual int read_byte() = 0;
};

// This process's standard input and output.
Console& system_console();

}  // namespace cpg
