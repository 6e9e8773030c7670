// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The tools on a terminal: the banner comes before the wait for input, and
// a UTF-8 terminal gets the texts in UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogue.h"
#include "patched.h"
#include "pause_text.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

using e2e::Tool;

struct TerminalCase {
  const char* label;
  e2e::LocaleVariables locale;
  bool utf8;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.label; }

class Terminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(Terminal, ShowsTheBannerBeforeReadingAndSpeaksItsEncoding) {
  CPG_REQUIRES(posix_terminal, pseudo_terminal);
  const TerminalCase& terminal = GetParam();
  const Encoding encoding = terminal.utf8 ? Encoding::utf8 : Encoding::sjis;
  e2e::ScratchFolder folder;
  const auto run =
      e2e::run_on_terminal(e2e::tool_under_test(), folder.path(),
                           terminal.locale, {{"Ver 1.00\n\n", "NOSAVE\n"}});
  EXPECT_EQ(
      run.before_input,
      expected_dialogue(e2e::profile(e2e::tool_under_test()), {}, encoding));
  EXPECT_EQ(run.output, expected_dialogue(e2e::profile(e2e::tool_under_test()),
                                          {cpg::texts::not_found}, encoding));
  EXPECT_EQ(run.status, 1);
}

// No locale is loaded: zz_ZZ is installed nowhere, yet its name says UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Locales, Terminal,
    testing::Values(
        TerminalCase{"Utf8", {{"LC_ALL", "C.UTF-8"}}, true},
        TerminalCase{"Utf8LocaleNotInstalled", {{"LANG", "zz_ZZ.UTF-8"}}, true},
        TerminalCase{"ShiftJisLocale", {{"LANG", "ja_JP.SJIS"}}, false},
        TerminalCase{"LcAllCBesideShiftJisLang",
                     {{"LC_ALL", "C"}, {"LANG", "ja_JP.SJIS"}},
                     true},
        TerminalCase{"NothingSet", {}, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Left non-blocking by an earlier program, the terminal has nothing to read
// when the tool starts; the tool still waits for the name.
TEST(NonBlockingTerminal, ToolWaitsForTheNameAndPatchesIt) {
  CPG_REQUIRES(posix_terminal, pseudo_terminal);
  e2e::ScratchFolder folder;
  const std::string before = random_bytes(cpg::image_size, 8);
  e2e::write_file(folder / "SAVE1.CPG", before);
  const auto run = e2e::run_on_terminal(e2e::tool_under_test(), folder.path(),
                                        {{"LC_ALL", "C"}},
                                        {{"Ver 1.00\n\n", "SAVE1\n"}}, true);
  EXPECT_FALSE(run.ended_before_keys);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(folder / "SAVE1.CPG"),
                 patched(e2e::profile(e2e::tool_under_test()), before)));
}

}  // namespace

namespace {

// What a tool on a console of its own shows before it waits for a key.
constexpr std::string_view press_any_key = cpg::texts::press_any_key.utf8;

// The Wine suite's locale, which sets the console's code page.
e2e::LocaleVariables suite_locale() {
  const std::string& locale = e2e::target().locale;
  return {{"LC_ALL", locale.empty() ? "C.UTF-8" : locale}};
}

// Under Wine a terminal becomes a console of the tool's own, like the window
// a double-click opens on Windows: the texts show on it as Japanese, the name
// is read from it, and the tool waits for a key before it ends and the
// window would close. In the suite's locale: a Japanese one gives the
// console code page 932 and the tool writes the bytes as they are; another
// one makes it go through the console's UTF-16 calls.
TEST(OwnConsole, ShowsTheJapaneseAndWaitsForAKeyBeforeEnding) {
  CPG_REQUIRES(windows_console, pseudo_terminal);
  e2e::ScratchFolder folder;
  const auto run = e2e::run_on_terminal(
      e2e::tool_under_test(), folder.path(), suite_locale(),
      {{"Ver 1.00", "NOSAVE\r"}, {press_any_key, "x", true}});
  EXPECT_FALSE(run.ended_before_keys);
  EXPECT_EQ(run.status, 1);
  // The console draws with cursor controls and its own line ends, so the
  // words are looked for in order rather than compared byte for byte.
  const std::string title(
      words(e2e::profile(e2e::tool_under_test()).title.utf8));
  const std::string by_line(words(cpg::texts::by_line.utf8));
  EXPECT_NE(run.before_input.find(title), std::string::npos);
  EXPECT_NE(run.before_input.find(by_line), std::string::npos);
  std::size_t at = 0;
  for (const std::string& words :
       {title, by_line, std::string("NOSAVE"),
        std::string(words(cpg::texts::not_found.utf8)),
        std::string(press_any_key)}) {
    at = run.output.find(words, at);
    ASSERT_NE(at, std::string::npos) << words << " missing or out of order";
  }
}

}  // namespace

namespace {

struct TypedNameCase {
  const char* label;
  const char* keys;                // as the terminal sends them, in UTF-8
  std::vector<const char*> files;  // on disk, in UTF-8
  const char* patched;             // the one the run patches, or none
};

void PrintTo(const TypedNameCase& c, std::ostream* os) { *os << c.label; }

class TypedOnItsConsole : public testing::TestWithParam<TypedNameCase> {};

// On a console of code page 932 a character that Shift_JIS lacks could
// come out as a look-alike (ü as u, ¥ as a backslash) and name another file.
TEST_P(TypedOnItsConsole, ANameNeverTurnsIntoAnother) {
  CPG_REQUIRES(windows_console, pseudo_terminal);
  const TypedNameCase& typed = GetParam();
  e2e::ScratchFolder folder;
  std::filesystem::create_directory(folder / "sub");
  std::vector<std::string> before;
  for (std::size_t i = 0; i < typed.files.size(); ++i) {
    before.push_back(
        random_bytes(cpg::image_size, static_cast<unsigned>(20 + i)));
    e2e::write_file(folder / typed.files[i], before.back());
  }
  const auto run = e2e::run_on_terminal(
      e2e::tool_under_test(), folder.path(), suite_locale(),
      {{"Ver 1.00", std::string(typed.keys) + "\r"},
       {press_any_key, "x", true}});
  const bool done = typed.patched != nullptr;
  EXPECT_EQ(run.status, done ? 0 : 1);
  const std::string message(
      words(done ? cpg::texts::done.utf8 : cpg::texts::not_found.utf8));
  EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
  for (std::size_t i = 0; i < typed.files.size(); ++i) {
    const bool is_patched =
        done && std::string(typed.files[i]) == typed.patched;
    EXPECT_TRUE(same_bytes(
        e2e::read_file(folder / typed.files[i]),
        is_patched ? patched(e2e::profile(e2e::tool_under_test()), before[i])
                   : before[i]))
        << typed.files[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedOnItsConsole,
    testing::Values(
        TypedNameCase{"Umlaut", "über", {"über.CPG", "uber.CPG"}, nullptr},
        TypedNameCase{"Accent", "café", {"café.CPG", "cafe.CPG"}, nullptr},
        TypedNameCase{"YenSign", "sub¥S", {"sub¥S.CPG", "sub/S.CPG"}, nullptr},
        TypedNameCase{"Japanese", "セーブ", {"セーブ.CPG"}, "セーブ.CPG"},
        TypedNameCase{
            "LackingPastTheName", "SAVE1 ü", {"SAVE1.CPG"}, "SAVE1.CPG"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
