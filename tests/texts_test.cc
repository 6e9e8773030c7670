#include "texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "forbidden.h"
#include "rewrite.h"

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
  const char* name;
  cpg::Text text;
  const char* japanese;
  std::size_t bytes;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Texts : public testing::TestWithParam<TextCase> {};

TEST_P(Texts, BothFormsAreTheJapanese) {
  const TextCase& c = GetParam();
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
  EXPECT_EQ(cp932_to_utf8(cd, c.text.sjis), c.text.utf8);
  iconv_close(cd);
  EXPECT_EQ(c.text.utf8, c.japanese);
  EXPECT_EQ(c.text.sjis.size(), c.bytes);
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
        TextCase{"waiting", cpg::texts::waiting,
                 "  他の書換え作業が終わるのを待っています \n", 42},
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
