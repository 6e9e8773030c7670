#include "console_choice.h"

#include <gtest/gtest.h>

namespace {

using cpg::TextPath;

TEST(TextPath, OnlyAConsoleOnAnotherCodePageGetsUtf16) {
  struct Case {
    bool is_console;
    unsigned code_page;
    TextPath expected;
  };
  for (const Case& c : {
           Case{false, 932, TextPath::bytes},
           Case{false, 1252, TextPath::bytes},  // a file or pipe: never
           Case{false, 0, TextPath::bytes},     // no console at all
           Case{true, 932, TextPath::bytes},
           Case{true, 1252, TextPath::wide_console},
           Case{true, 65001, TextPath::wide_console},
           Case{true, 437, TextPath::wide_console},
       }) {
    EXPECT_EQ(cpg::text_path(c.is_console, c.code_page), c.expected)
        << "console " << c.is_console << ", code page " << c.code_page;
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

}  // namespace
