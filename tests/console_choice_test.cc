// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "console_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using cpg::TextPath;

TEST(TextPath, ConsoleInputIsAlwaysUtf16AndOutputOnlyOffShiftJis) {
  struct Case {
    bool is_console;
    unsigned code_page;
    TextPath input, output;
  };
  for (const Case& c : {
           // a file or a pipe: never
           Case{false, 932, TextPath::bytes, TextPath::bytes},
           Case{false, 1252, TextPath::bytes, TextPath::bytes},
           Case{false, 0, TextPath::bytes, TextPath::bytes},  // no console
           Case{true, 932, TextPath::wide_console, TextPath::bytes},
           Case{true, 1252, TextPath::wide_console, TextPath::wide_console},
           Case{true, 65001, TextPath::wide_console, TextPath::wide_console},
           Case{true, 437, TextPath::wide_console, TextPath::wide_console},
       }) {
    EXPECT_EQ(cpg::input_text_path(c.is_console), c.input)
        << "console " << c.is_console << ", code page " << c.code_page;
    EXPECT_EQ(cpg::text_path(c.is_console, c.code_page), c.output)
        << "console " << c.is_console << ", code page " << c.code_page;
  }
}

// Converts one unit as the system does with WC_NO_BEST_FIT_CHARS: a few
// characters exactly, a surrogate not at all, and any other with its
// default character '?'.
cpg::UnitConversion system_like(char16_t unit, char* out) {
  const std::map<char16_t, std::string> exact = {
      {u'b', "b"},      {u'e', "e"},      {u'r', "r"},
      {u'S', "S"},      {u'1', "1"},      {u' ', " "},
      {u'セ', "\x83Z"}, {u'ー', "\x81["}, {u'ブ', "\x83u"},
  };
  if (unit >= 0xD800 && unit <= 0xDFFF) return {0, false};
  const auto found = exact.find(unit);
  const std::string bytes = found == exact.end() ? "?" : found->second;
  bytes.copy(out, bytes.size());
  return {static_cast<int>(bytes.size()), found == exact.end()};
}

TEST(ShiftJisFromConsole, MarksWhatShiftJisLacksAndKeepsTheRest) {
  struct Case {
    std::u16string typed;
    std::string expected;
  };
  const std::string ff = "\xFF";
  for (const Case& c : {
           Case{u"S1", "S1"}, Case{u"セーブ", "\x83Z\x81[\x83u"},
           // Dropped, ü would leave ber; replaced by a look-alike, uber.
           Case{u"über", ff + "ber"}, Case{u"S¥1", "S" + ff + "1"},
           Case{u"S1 ü", "S1 " + ff},            // past the word: harmless
           Case{u"\U0001F600S", ff + ff + "S"},  // both halves of a pair
       }) {
    char out[32];
    const std::size_t length = cpg::shift_jis_from_console(
        c.typed.data(), c.typed.size(), out, system_like);
    EXPECT_EQ(std::string(out, length), c.expected) << c.expected;
  }
}

TEST(WaitForKeyAtExit, OnlyInAWindowOfItsOwnWithNothingRedirected) {
  struct Case {
    unsigned processes;
    bool stdin_redirected, stdout_redirected;
    bool expected;
  };
  for (const Case& c : {
           Case{1, false, false, true},   // started by double-click
           Case{2, false, false, false},  // from a command prompt
           Case{3, false, false, false},
           Case{0, false, false, false},  // the count failed: no console
           Case{1, true, false, false},
           Case{1, false, true, false},
           Case{1, true, true, false},
       }) {
    EXPECT_EQ(cpg::wait_for_key_at_exit(c.processes, c.stdin_redirected,
                                        c.stdout_redirected),
              c.expected)
        << c.processes << " processes, stdin redirected " << c.stdin_redirected
        << ", stdout redirected " << c.stdout_redirected;
  }
}

TEST(LocaleTakesUtf8, TheFirstVariableSetAndNotEmptyNamesTheCodeset) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool expected;
  };
  for (const Case& c : {
           Case{nullptr, nullptr, "ja_JP.UTF-8", true},
           Case{nullptr, nullptr, "C.utf8", true},
           Case{nullptr, nullptr, "en_GB.UTF-8@euro", true},
           Case{nullptr, nullptr, "de_DE.Utf-8", true},
           Case{nullptr, nullptr, "zz_ZZ.UTF-8", true},  // installed or not
           Case{nullptr, nullptr, "ja_JP.SJIS", false},
           Case{nullptr, nullptr, "ja_JP.eucJP", false},
           Case{nullptr, nullptr, "en_US.ISO-8859-1", false},
           Case{nullptr, nullptr, "en_US", false},  // its codeset is implied
           Case{nullptr, nullptr, "UTF-8", false},  // no dot, no codeset
           Case{nullptr, nullptr, "en_US.UTF-16", false},
           Case{nullptr, nullptr, "en_US.UTF-8x", false},
           Case{nullptr, nullptr, "en_US@UTF-8", false},
           Case{nullptr, nullptr, "Cx", false},
           // No codeset named at all: UTF-8.
           Case{nullptr, nullptr, "C", true},
           Case{nullptr, nullptr, "POSIX", true},
           Case{nullptr, nullptr, "", true},
           Case{nullptr, nullptr, nullptr, true},  // nothing set
           Case{"", "", "", true},
           Case{"C", nullptr, "ja_JP.SJIS", true},
           Case{"POSIX", "ja_JP.SJIS", "ja_JP.SJIS", true},
           Case{"C", nullptr, "ja_JP.UTF-8", true},
           Case{"ja_JP.SJIS", "C.UTF-8", "C", false},
           Case{"", "ja_JP.SJIS", "C", false},  // empty counts as unset
           Case{"", "", "ja_JP.eucJP", false},
           Case{nullptr, "C", "ja_JP.SJIS", true},
           Case{nullptr, "ja_JP.UTF-8", "ja_JP.SJIS", true},
       }) {
    auto shown = [](const char* value) { return value ? value : "(unset)"; };
    EXPECT_EQ(cpg::locale_takes_utf8(c.lc_all, c.lc_ctype, c.lang), c.expected)
        << "LC_ALL " << shown(c.lc_all) << ", LC_CTYPE " << shown(c.lc_ctype)
        << ", LANG " << shown(c.lang);
  }
}

}  // namespace
