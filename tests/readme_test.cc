// The players' readme.txt as it is packaged: UTF-8 with a byte-order mark
// and CR LF line ends, and quoting each message the tools show, so that it
// cannot drift from them. CPG_README names the file to check; by default
// it is the one this build made.
#include <gtest/gtest.h>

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
  cpg::Text text;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.label; }

class ReadmeQuotes : public testing::TestWithParam<MessageCase> {};

TEST_P(ReadmeQuotes, TheMessageWordForWord) {
  const std::string message(words(GetParam().text.utf8));
  EXPECT_NE(readme().find(message), std::string::npos)
      << "readme.txt does not quote: " << message;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReadmeQuotes,
    testing::Values(MessageCase{"Done", cpg::texts::done},
                    MessageCase{"NotFound", cpg::texts::not_found},
                    MessageCase{"WrongSize", cpg::texts::wrong_size},
                    MessageCase{"ReadFailed", cpg::texts::read_failed},
                    MessageCase{"WriteFailed", cpg::texts::write_failed},
                    MessageCase{"Waiting", cpg::texts::waiting}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
