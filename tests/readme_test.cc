// The players' readme.txt as it is packaged: UTF-8 with a byte-order mark
// and CR LF line ends, and quoting each message the tools end with, so that
// it cannot drift from them. CPG_README names the file to check; by default
// it is the one this build made.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "texts.h"

namespace {

std::string readme() {
  const char* path = std::getenv("CPG_README");
  if (path == nullptr) path = CPG_BUILT_README;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

std::string utf8_of(std::string_view sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(sjis.size() * 3, '\0');
  char* in = const_cast<char*>(sjis.data());
  std::size_t in_left = sjis.size();
  char* put = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &put, &out_left),
            static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// The words of a message without the blanks and line ends around them; the
// blanks between its two parts stay.
std::string_view words(std::string_view message) {
  const auto first = message.find_first_not_of(" \n");
  const auto last = message.find_last_not_of(" \n");
  return message.substr(first, last - first + 1);
}

TEST(Readme, IsUtf8WithAByteOrderMarkAndCrLfLineEnds) {
  const std::string text = readme();
  ASSERT_GT(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    } else if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n')
          << "bare CR at byte " << i;
    }
  }
}

struct MessageCase {
  const char* label;
  std::string_view sjis;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.label; }

class ReadmeQuotes : public testing::TestWithParam<MessageCase> {};

TEST_P(ReadmeQuotes, TheMessageWordForWord) {
  const std::string message = utf8_of(words(GetParam().sjis));
  EXPECT_NE(readme().find(message), std::string::npos)
      << "readme.txt does not quote: " << message;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReadmeQuotes,
    testing::Values(MessageCase{"Done", cpg::texts::done},
                    MessageCase{"NotFound", cpg::texts::not_found},
                    MessageCase{"WrongSize", cpg::texts::wrong_size},
                    MessageCase{"ReadFailed", cpg::texts::read_failed},
                    MessageCase{"WriteFailed", cpg::texts::write_failed}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
