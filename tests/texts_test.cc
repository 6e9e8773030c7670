// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "dialogue.h"
#include "forbidden.h"
#include "pause_text.h"
#include "rewrite.h"
#include "tool_table.h"

namespace {

// The system's converter, so the check does not rest on our own table. The
// tools carry both forms and convert nothing; here the converter judges
// that the two say the same.
std::string cp932_to_utf8(iconv_t cd, std::string_view sjis) {
  std::string out(sjis.size() * 3, '\0');
  char* in = const_cast<char*>(sjis.data());
  std::size_t in_left = sjis.size();
  char* put = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &put, &out_left),
            static_cast<std::size_t>(-1));
  out.resize(out.size() - out_left);
  return out;
}

struct TextCase {
  const char* name;  // of every_text()
  const char* japanese;
  std::size_t bytes;
};

// Every console text of both platforms, by name, each from its one home:
// the tools' titles, the texts they share, the Windows console's pause.
std::map<std::string, cpg::Text> every_text() {
  namespace texts = cpg::texts;
  return {{"rewrite_title", rewrite::profile.title},
          {"forbidden_title", forbidden::profile.title},
          {"by_line", texts::by_line},
          {"not_found", texts::not_found},
          {"waiting", texts::waiting},
          {"done", texts::done},
          {"wrong_size", texts::wrong_size},
          {"read_failed", texts::read_failed},
          {"write_failed", texts::write_failed},
          {"press_any_key", texts::press_any_key}};
}

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The cases, one for each console text.
const TextCase cases[] = {
    {"rewrite_title", " 「ゼルカノ・ヴィエリス」書き換えプログラム \n", 45},
    {"forbidden_title", " 「ゼルカノ・ヴィエリス」禁断プログラム \n", 41},
    {"by_line",
     "　                                by 北辰（星斗） Ver 1.00\n\n", 60},
    {"not_found", "  指定ファイルが見つかりません  書換え作業を中止しました \n",
     58},
    {"waiting", "  他の書換え作業が終わるのを待っています \n", 42},
    {"done", "  書換え作業終了しました！ \n\n", 29},
    {"wrong_size",
     "  ファイルの大きさが正しくありません  書換え作業を中止しました \n", 64},
    {"read_failed", "  ファイルを読み込めません  書換え作業を中止しました \n",
     54},
    {"write_failed", "  ファイルに書き込めません  書換え作業を中止しました \n",
     54},
    {"press_any_key", "続行するには何かキーを押してください . . .", 42},
};

class Texts : public testing::TestWithParam<TextCase> {};

TEST_P(Texts, BothFormsAreTheJapanese) {
  const TextCase& c = GetParam();
  const auto texts = every_text();
  ASSERT_TRUE(texts.contains(c.name)) << "no text " << c.name;
  const cpg::Text& text = texts.at(c.name);
  // A static test program loads the converters of the system it runs on;
  // under an emulator those are the target's, which may not be installed.
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // A native build always has them: there their absence is a failure.
  ASSERT_TRUE(cd != reinterpret_cast<iconv_t>(-1) || CPG_CROSS_BUILT)
      << "no CP932 to UTF-8 converter";
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "no CP932 to UTF-8 converter: this system lacks the "
                    "gconv module CP932.so of the C library it was built for";
  }
  EXPECT_EQ(cp932_to_utf8(cd, text.sjis), text.utf8);
  iconv_close(cd);
  EXPECT_EQ(text.utf8, c.japanese);
  EXPECT_EQ(text.sjis.size(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(All, Texts, testing::ValuesIn(cases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The check above walks every text: each of all has its case.
TEST(TextTable, EveryTextHasItsCase) {
  for (const auto& text : every_text()) {
    EXPECT_TRUE(std::ranges::any_of(cases, [&](const TextCase& c) {
      return text.first == c.name;
    })) << text.first;
  }
}

// The .exe files' version resources describe each tool by its title's
// words.
TEST(TextTable, ToolDescriptionsAreTheTitlesWords) {
  for (const cpg::ToolEntry& tool : cpg::tool_table) {
    EXPECT_EQ(tool.description, words(tool.profile.title.utf8)) << tool.name;
  }
}

}  // namespace
