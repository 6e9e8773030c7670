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

// Called once the run is over. Where the console window closes as the
// process ends (a tool started by double-click on Windows), waits for a key
// so that the last message can be read; elsewhere does nothing.
void pause_before_window_closes();

}  // namespace cpg
