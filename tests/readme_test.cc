// The players' readme.txt as it is packaged: UTF-8 with a byte-order mark
// and CR LF line ends, and quoting each message the tools show, so that it
// cannot drift from them; and the version the documents name. CPG_README
// names the file to check; by default it is the one this build made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>

#include "dialogue.h"
#include "texts.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

std::string readme() {
  const char* path = std::getenv("CPG_README");
  return file_text(path != nullptr ? path : CPG_BUILT_README);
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

namespace {

// Where the documents name a version, it is this project's: the newest
// entries of readme.txt's history and of CHANGELOG.md, and every package
// name in README.md.
struct VersionCase {
  const char* label;
  std::string (*text)();
  const char* section;  // the search starts after this, if not empty
  const char* pattern;  // its first group is a version
  bool every_match;     // all matches, not only the first, must agree
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }

std::string source_file(const char* name) {
  return file_text(std::string(CPG_SOURCE_DIR) + "/" + name);
}

class VersionAgrees : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionAgrees, WithTheProject) {
  const VersionCase& c = GetParam();
  std::string text = c.text();
  const auto section = text.find(c.section);
  ASSERT_NE(section, std::string::npos) << "no " << c.section;
  text.erase(0, section);
  const std::regex pattern(c.pattern);
  std::sregex_iterator match(text.begin(), text.end(), pattern);
  ASSERT_NE(match, std::sregex_iterator()) << "no version found";
  for (; match != std::sregex_iterator(); ++match) {
    EXPECT_EQ((*match)[1].str(), std::string(CPG_VERSION))
        << "in: " << match->str();
    if (!c.every_match) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, VersionAgrees,
    testing::Values(VersionCase{"ReadmeTxtHistory", readme, "■ 履歴",
                                "Ver ([0-9.]+)", false},
                    VersionCase{"Changelog",
                                [] { return source_file("CHANGELOG.md"); }, "",
                                "\n## \\[([^\\]]+)\\]", false},
                    VersionCase{"ReadmeMdPackages",
                                [] { return source_file("README.md"); }, "",
                                "cpg_tools-([0-9][^-]*)-", true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
