// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The players' readme.txt as each package carries it: in the zips UTF-8
// with a byte-order mark and CR LF line ends, in the tar.gz plain UTF-8
// with LF; each quoting every message the tools show, as README.md does,
// so that they cannot drift from them; every message a document quotes is
// one the tools show; and the version the documents name. CPG_README names
// the zips' readme.txt to check; by default it is the one this build made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dialogue.h"
#include "texts.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

std::string source_file(const char* name) {
  return file_text(std::string(CPG_SOURCE_DIR) + "/" + name);
}

std::string readme() {
  const char* path = std::getenv("CPG_README");
  return file_text(path != nullptr ? path : CPG_BUILT_README);
}

std::string linux_readme() { return file_text(CPG_BUILT_LINUX_README); }

std::string readme_md() { return source_file("README.md"); }

struct DocumentCase {
  const char* label;
  std::string (*text)();
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.label; }

const DocumentCase zip_readme{"ReadmeTxtOfTheZips", readme};
const DocumentCase tar_readme{"ReadmeTxtOfTheTarGz", linux_readme};

TEST(Readme, OfTheZipsIsUtf8WithAByteOrderMarkAndCrLfLineEnds) {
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

// The same text as the zips', with LF line ends and no byte-order mark.
TEST(Readme, OfTheTarGzIsTheSameTextInPlainUtf8WithLfLineEnds) {
  const std::string text = linux_readme();
  ASSERT_GT(text.size(), 3u);
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  const std::string windows =
      std::regex_replace(readme(), std::regex("\r\n"), "\n");
  EXPECT_EQ("\xEF\xBB\xBF" + text, windows);
}

struct MessageCase {
  const char* label;
  cpg::Text text;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.label; }

const MessageCase messages[] = {{"Done", cpg::texts::done},
                                {"NotFound", cpg::texts::not_found},
                                {"WrongSize", cpg::texts::wrong_size},
                                {"ReadFailed", cpg::texts::read_failed},
                                {"WriteFailed", cpg::texts::write_failed},
                                {"Waiting", cpg::texts::waiting}};

class Quotes
    : public testing::TestWithParam<std::tuple<DocumentCase, MessageCase>> {};

TEST_P(Quotes, TheMessageWordForWord) {
  const auto& [document, message_case] = GetParam();
  const std::string message(words(message_case.text.utf8));
  EXPECT_NE(document.text().find(message), std::string::npos)
      << document.label << " does not quote: " << message;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Quotes,
    testing::Combine(testing::Values(zip_readme, tar_readme,
                                     DocumentCase{"ReadmeMd", readme_md}),
                     testing::ValuesIn(messages)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).label) + "_" +
             std::get<1>(info.param).label;
    });

// Every Japanese text that a document quotes as `code` is a message of the
// tools, whole or one of its two parts, word for word: one that moved
// between documents, or a message that changed, cannot leave an old
// wording behind.
TEST(Documents, QuoteOnlyTheToolsMessages) {
  std::vector<std::string> known;
  for (const MessageCase& message : messages) {
    const std::string whole(words(message.text.utf8));
    known.push_back(whole);
    if (const auto gap = whole.find("  "); gap != std::string::npos) {
      known.push_back(whole.substr(0, gap));
      known.push_back(whole.substr(gap + 2));
    }
  }
  // A span of one line holding a character from U+3000 on (a three-byte
  // UTF-8 sequence whose lead byte is E3 to EF).
  const std::regex japanese_span("`([^`\n]*[\xE3-\xEF][^`\n]*)`");
  int quoted = 0;
  for (const char* name : {"README.md", "CHANGELOG.md", "docs/DESIGN.md",
                           "docs/DEVELOPING.md", "docs/RELEASING.md"}) {
    const std::string text = source_file(name);
    for (std::sregex_iterator span(text.begin(), text.end(), japanese_span),
         end;
         span != end; ++span, ++quoted) {
      const std::string quote = (*span)[1].str();
      EXPECT_NE(std::find(known.begin(), known.end(), quote), known.end())
          << name << " quotes what no tool shows: " << quote;
    }
  }
  EXPECT_GT(quoted, 0) << "no document quotes a message";
}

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
                                "\n## \\[([0-9][^\\]]*)\\]", false},
                    VersionCase{"ReadmeMdPackages",
                                [] { return source_file("README.md"); }, "",
                                "cpg_tools-([0-9][^-]*)-", true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
