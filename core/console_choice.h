// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The choices the consoles make, as plain functions of what the system
// reports, so that they are tested on every platform.
#pragma once

#include <cstddef>
#include <string_view>

namespace cpg {

// Whether a locale name has UTF-8 as its codeset, the part after the dot and
// before any "@modifier": ja_JP.UTF-8, C.utf8, en_GB.UTF-8@euro.
constexpr bool names_utf8_codeset(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  // Cut rather than substr, which would link in the C++ runtime's
  // exceptions for a range check that cannot fail here.
  std::string_view codeset = locale;
  codeset.remove_prefix(dot + 1);
  const std::size_t at = codeset.find('@');
  if (at != std::string_view::npos) codeset.remove_suffix(codeset.size() - at);
  const auto is = [codeset](std::string_view lower) {
    if (codeset.size() != lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      const char c = codeset[i];
      if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != lower[i]) return false;
    }
    return true;
  };
  return is("utf-8") || is("utf8");
}

// Whether a POSIX terminal takes UTF-8, told by the locale variables as the
// C library would choose among them: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty (a null pointer is an unset one). A locale that
// names a codeset is believed; one that names none at all (nothing set, or C
// or POSIX, as in a fresh login or a container) gets UTF-8, which nearly every
// terminal takes today, while a Shift_JIS terminal is named as one. Only the
// name is read, no locale is loaded: a UTF-8 terminal gets UTF-8 whether or
// not the locale it names is installed.
constexpr bool locale_takes_utf8(const char* lc_all, const char* lc_ctype,
                                 const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value == nullptr || *value == '\0') continue;
    const std::string_view name = value;
    return name == "C" || name == "POSIX" || names_utf8_codeset(name);
  }
  return true;
}

inline constexpr unsigned shift_jis_code_page = 932;

enum class TextPath {
  bytes,         // Shift_JIS bytes as they are
  wide_console,  // UTF-16 through the console's wide calls
};

// How text passes between the tool and standard output. A file or a pipe
// takes the bytes, and so does a console whose code page is Shift_JIS; any
// other console gets UTF-16, so that the Japanese shows right on a Windows
// of any language.
constexpr TextPath text_path(bool is_console, unsigned console_code_page) {
  return is_console && console_code_page != shift_jis_code_page
             ? TextPath::wide_console
             : TextPath::bytes;
}

// How standard input is read. A console always through its UTF-16 call,
// whatever its code page: read as bytes, a console on code page 932 puts a
// look-alike for each character that Shift_JIS lacks (u for ü), and the name
// typed would be that of another file.
constexpr TextPath input_text_path(bool is_console) {
  return is_console ? TextPath::wide_console : TextPath::bytes;
}

// Never a Shift_JIS byte, neither a character nor half of one.
inline constexpr char not_shift_jis = '\xFF';

// What the system made of one UTF-16 unit: the count of bytes it wrote, 0
// when it failed, and whether it put its default character for want of an
// exact Shift_JIS form.
struct UnitConversion {
  int length;
  bool used_default;
};

// Console input as Shift_JIS, at most two bytes for each unit. convert(unit,
// out) converts one unit into out. Each unit without an exact Shift_JIS form
// becomes not_shift_jis rather than being dropped or replaced, either of
// which could leave the name of another file: the byte stays in the typed
// word (only ASCII bytes end it), and a name that holds it opens nothing.
// Past the word it harms nothing.
template <typename Unit, typename Convert>
std::size_t shift_jis_from_console(const Unit* units, std::size_t count,
                                   char* out, Convert convert) {
  const char* const start = out;
  for (std::size_t i = 0; i < count; ++i) {
    const UnitConversion converted = convert(units[i], out);
    if (converted.length > 0 && !converted.used_default) {
      out += converted.length;
    } else {
      *out++ = not_shift_jis;
    }
  }
  return static_cast<std::size_t>(out - start);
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
