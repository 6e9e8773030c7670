// The tools on a terminal: the banner comes before the wait for input, and
// a UTF-8 terminal gets the texts in UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>

#include "forbidden.h"
#include "rewrite.h"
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
  if (!e2e::native()) GTEST_SKIP() << "pseudo-terminals are a POSIX feature";
  const TerminalCase& terminal = GetParam();
  const auto as_shown = [&terminal](const cpg::Text& text) {
    return std::string(terminal.utf8 ? text.utf8 : text.sjis);
  };
  const std::string banner =
      as_shown(rewrite::profile.title) + as_shown(cpg::texts::by_line);
  e2e::ScratchFolder folder;
  const auto run =
      e2e::run_on_terminal(Tool::rewrite, folder.path(), terminal.locale,
                           {{"Ver 1.00\n\n", "NOSAVE\n"}});
  EXPECT_EQ(run.before_input, banner);
  EXPECT_EQ(run.output, banner + as_shown(cpg::texts::not_found));
  EXPECT_EQ(run.status, 1);
}

// No locale is loaded: zz_ZZ is installed nowhere, yet its name says UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Locales, Terminal,
    testing::Values(
        TerminalCase{"Utf8", {{"LC_ALL", "C.UTF-8"}}, true},
        TerminalCase{"Utf8LocaleNotInstalled", {{"LANG", "zz_ZZ.UTF-8"}}, true},
        TerminalCase{"LcAllCBesideUtf8Lang",
                     {{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}},
                     false},
        TerminalCase{"NothingSet", {}, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// Under Wine a terminal becomes a console of the tool's own, like the window
// a double-click opens on Windows: the texts show on it as Japanese, the name
// is read from it, and the tool waits for a key before it ends and the
// window would close. In the suite's locale: a Japanese one gives the
// console code page 932 and the tool writes the bytes as they are; another
// one makes it go through the console's UTF-16 calls.
TEST(OwnConsole, ShowsTheJapaneseAndWaitsForAKeyBeforeEnding) {
  if (!e2e::under_wine()) GTEST_SKIP() << "a console is a Windows feature";
  e2e::ScratchFolder folder;
  const char* locale = std::getenv("LC_ALL");
  const std::string prompt = "続行するには何かキーを押してください . . .";
  const auto run = e2e::run_on_terminal(
      Tool::rewrite, folder.path(), {{"LC_ALL", locale ? locale : "C.UTF-8"}},
      {{"Ver 1.00", "NOSAVE\r"}, {prompt, "x"}});
  EXPECT_FALSE(run.ended_before_keys);
  EXPECT_EQ(run.status, 1);
  // The console draws with cursor controls and its own line ends, so the
  // words are looked for in order rather than compared byte for byte.
  const std::string title = "「ゼルカノ・ヴィエリス」書き換えプログラム";
  const std::string by_line = "by 北辰（星斗） Ver 1.00";
  EXPECT_NE(run.before_input.find(title), std::string::npos);
  EXPECT_NE(run.before_input.find(by_line), std::string::npos);
  std::size_t at = 0;
  for (const std::string& words :
       {title, by_line, std::string("NOSAVE"),
        std::string("指定ファイルが見つかりません  書換え作業を中止しました"),
        prompt}) {
    at = run.output.find(words, at);
    ASSERT_NE(at, std::string::npos) << words << " missing or out of order";
  }
}

}  // namespace
