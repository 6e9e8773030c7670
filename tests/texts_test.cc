#include "texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "forbidden.h"
#include "rewrite.h"

namespace {

// The system's converter, so the check does not rest on our own table.
std::string to_cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* put = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &put, &out_left),
            static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

struct TextCase {
  const char* name;
  std::string_view sjis;
  const char* japanese;
  std::size_t bytes;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Texts : public testing::TestWithParam<TextCase> {};

TEST_P(Texts, AreTheShiftJisEncodingOfTheJapanese) {
  const TextCase& text = GetParam();
  EXPECT_EQ(std::string(text.sjis), to_cp932(text.japanese));
  EXPECT_EQ(text.sjis.size(), text.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    All, Texts,
    testing::Values(
        TextCase{"rewrite_title", rewrite::profile.title,
                 " 「ゼルカノ・ヴィエリス」書き換えプログラム \n", 45},
        TextCase{"forbidden_title", forbidden::profile.title,
                 " 「ゼルカノ・ヴィエリス」禁断プログラム \n", 41},
        TextCase{
            "by_line", cpg::texts::by_line,
            "　                                by 北辰（星斗） Ver 1.00\n\n",
            60},
        TextCase{"not_found", cpg::texts::not_found,
                 "  指定ファイルが見つかりません  書換え作業を中止しました \n",
                 58},
        TextCase{"done", cpg::texts::done, "  書換え作業終了しました！ \n\n",
                 29},
        TextCase{
            "wrong_size", cpg::texts::wrong_size,
            "  ファイルの大きさが正しくありません  書換え作業を中止しました \n",
            64},
        TextCase{"read_failed", cpg::texts::read_failed,
                 "  ファイルを読み込めません  書換え作業を中止しました \n", 54},
        TextCase{"write_failed", cpg::texts::write_failed,
                 "  ファイルに書き込めません  書換え作業を中止しました \n",
                 54}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
