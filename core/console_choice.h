// The choices the Windows console makes, as plain functions of what the
// system reports, so that they are tested on every platform.
#pragma once

namespace cpg {

inline constexpr unsigned shift_jis_code_page = 932;

enum class TextPath {
  bytes,         // Shift_JIS bytes as they are
  wide_console,  // UTF-16 through the console's wide calls
};

// How text passes between the tool and one standard handle. A file or a pipe
// takes the bytes, and so does a console whose code page is Shift_JIS; any
// other console gets UTF-16, so that the Japanese is read and shown right on
// a Windows of any language.
constexpr TextPath text_path(bool is_console, unsigned console_code_page) {
  return is_console && console_code_page != shift_jis_code_page
             ? TextPath::wide_console
             : TextPath::bytes;
}

// Whether to wait for a key before the process ends. A console that holds
// this process alone was opened for it (a double-click) and closes when it
// ends, taking the last message with it. A console shared with a command
// prompt stays open; and with input or output redirected nobody is there to
// read the message or press a key.
constexpr bool wait_for_key_at_exit(unsigned console_process_count,
                                    bool stdin_redirected,
                                    bool stdout_redirected) {
  return console_process_count == 1 && !stdin_redirected && !stdout_redirected;
}

}  // namespace cpg
