// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The description of the target under test: a malformed one is refused,
// saying what is wrong, and what the tools are is what the build says, not
// what the words of their prefix suggest.
#include "target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tool_runner.h"

namespace {

using Variables = std::map<std::string, std::string>;

// A description that parses, naming files of folder, with changes: a value
// replaced or added (@name: the file of folder), or removed where it is
// empty.
Variables described(const e2e::ScratchFolder& folder,
                    const Variables& changes) {
  e2e::write_file(folder / "hold_open.exe", "");
  Variables variables = {{"CPG_PLATFORM", "linux"},
                         {"CPG_LINK", "default"},
                         {"CPG_FORTIFIED", "no"}};
  for (const e2e::Tool tool : e2e::every_tool()) {
    const std::string file(cpg::tool_table[tool].name);
    e2e::write_file(folder / file, "");
    variables[e2e::tool_variable(tool)] = (folder / file).string();
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] =
          value.starts_with('@') ? (folder / value.substr(1)).string() : value;
    }
  }
  return variables;
}

struct MalformedCase {
  const char* label;
  Variables changes;
  std::string message;
};

const e2e::Tool last_tool = std::size(cpg::tool_table) - 1;

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class MalformedTarget : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTarget, IsRefusedSayingWhy) {
  const MalformedCase& c = GetParam();
  e2e::ScratchFolder folder;
  try {
    e2e::parse_target(described(folder, c.changes));
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& refusal) {
    EXPECT_NE(std::string(refusal.what()).find(c.message), std::string::npos)
        << refusal.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, MalformedTarget,
    testing::Values(
        MalformedCase{
            "NoPlatform", {{"CPG_PLATFORM", ""}}, "CPG_PLATFORM is unset"},
        MalformedCase{"UnknownPlatform",
                      {{"CPG_PLATFORM", "wine"}},
                      R"(CPG_PLATFORM is "wine", not "linux" or "windows")"},
        MalformedCase{"NoTool",
                      {{e2e::tool_variable(last_tool), ""}},
                      e2e::tool_variable(last_tool) + " is unset"},
        MalformedCase{
            "ToolMissing",
            {{e2e::tool_variable(0), "/nonexistent/Z"}},
            e2e::tool_variable(0) + " names /nonexistent/Z, which is no file"},
        MalformedCase{"UnknownLink",
                      {{"CPG_LINK", "static"}},
                      R"(CPG_LINK is "static", not "static-pie" or "default")"},
        MalformedCase{"StaticWithoutLibraries",
                      {{"CPG_LINK", "static-pie"}},
                      "CPG_PROJECT_LIBRARIES is unset"},
        MalformedCase{"UnknownCapabilityNeeded",
                      {{"CPG_CI_NEEDS", "chroot strace"}},
                      "CPG_CI_NEEDS names strace, which is no capability"},
        MalformedCase{"MisspeltVariable",
                      {{"CPG_LINE_ENDS", "crlf"}},
                      "CPG_LINE_ENDS is not part of it"},
        MalformedCase{"WindowsWithoutHolders",
                      {{"CPG_PLATFORM", "windows"}},
                      "CPG_HOLD_OPEN is unset"},
        MalformedCase{
            "HalfTheNativeTools",
            {{"CPG_PLATFORM", "windows"},
             {"CPG_HOLD_OPEN", "@hold_open.exe"},
             {"CPG_HOLD_LOCK", "@hold_open.exe"},
             {"CPG_SAVE_AS_GAME", "@hold_open.exe"},
             {e2e::tool_variable(last_tool, "CPG_NATIVE_"), "@hold_open.exe"}},
            e2e::tool_variable(0, "CPG_NATIVE_") + " is unset while " +
                e2e::tool_variable(last_tool, "CPG_NATIVE_") + " is set"}),
    [](const auto& info) { return std::string(info.param.label); });

// The description's file: one NAME=value a line, '#' lines and empty ones
// passed over; a line of another form, or a name given twice, is refused,
// naming the line.
struct FileCase {
  const char* label;
  const char* text;
  const char* message;  // "" when the file reads
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }

class DescriptionFile : public testing::TestWithParam<FileCase> {};

TEST_P(DescriptionFile, IsReadOrRefusedNamingTheLine) {
  const FileCase& c = GetParam();
  e2e::ScratchFolder folder;
  e2e::write_file(folder / "run.target", c.text);
  try {
    const Variables read = e2e::read_description(folder / "run.target");
    EXPECT_STREQ(c.message, "") << "read";
    EXPECT_EQ(read, (Variables{{"CPG_LINK", "default"},
                               {"CPG_TOOL_PREFIX", "qemu -L /"}}));
  } catch (const std::invalid_argument& refusal) {
    EXPECT_NE(c.message[0], '\0') << refusal.what();
    EXPECT_NE(std::string(refusal.what()).find(c.message), std::string::npos)
        << refusal.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DescriptionFile,
    testing::Values(
        FileCase{"Read",
                 "# a comment\nCPG_LINK=default\n\nCPG_TOOL_PREFIX=qemu -L /\n",
                 ""},
        FileCase{"NotNameAndValue", "CPG_LINK=default\nCPG_PLATFORM\n",
                 "line 2 of"},
        FileCase{"NameTwice", "CPG_LINK=default\nCPG_LINK=static-pie\n",
                 "names CPG_LINK again"}),
    [](const auto& info) { return std::string(info.param.label); });

// An emulator in a folder whose name holds "wine" runs Linux tools: their
// line end, names and POSIX features stay theirs.
TEST(Target, IsWhatTheBuildSaysNotWhatThePrefixSuggests) {
  e2e::ScratchFolder folder;
  const e2e::Target linux_tools = e2e::parse_target(described(
      folder, {{"CPG_TOOL_PREFIX", "/opt/winebox/qemu-aarch64-static -L /"}}));
  EXPECT_FALSE(linux_tools.windows);
  EXPECT_EQ(linux_tools.prefix,
            (std::vector<std::string>{"/opt/winebox/qemu-aarch64-static", "-L",
                                      "/"}));
  const e2e::ScopedTarget replaced(linux_tools);
  EXPECT_EQ(e2e::as_output("done\n"), "done\n");
  EXPECT_EQ(e2e::disk_name("\x83Z"), "\x83Z");
  EXPECT_EQ(
      e2e::missing({e2e::Capability::file_size_limits, e2e::Capability::leases,
                    e2e::Capability::posix_terminal}),
      "");
  EXPECT_NE(e2e::missing(e2e::Capability::windows_console), "");
}

// A test refused what it needs: skipped, or under CI failed where nothing
// but what a CI machine must give is missing.
struct RefusalCase {
  const char* label;
  const char* ci;  // the value of CI, nullptr for unset
  std::vector<e2e::Capability> needed;
  bool fails;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class CapabilityRefused : public testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    if (const char* ci = std::getenv("CI"); ci != nullptr) saved_ci_ = ci;
  }
  void TearDown() override {
    if (saved_ci_) {
      setenv("CI", saved_ci_->c_str(), 1);
    } else {
      unsetenv("CI");
    }
  }

 private:
  std::optional<std::string> saved_ci_;
};

TEST_P(CapabilityRefused, SkipsOrUnderCIFails) {
  const RefusalCase& c = GetParam();
  e2e::ScratchFolder folder;
  // Dynamically linked Linux tools without fortified calls, whose CI
  // machine must give them and a chroot.
  const e2e::ScopedTarget replaced(e2e::parse_target(
      described(folder, {{"CPG_CI_NEEDS", "fortified static_elf chroot"}})));
  ASSERT_EQ(c.ci ? setenv("CI", c.ci, 1) : unsetenv("CI"), 0);
  const e2e::Refusal refused = e2e::refusal(c.needed);
  EXPECT_EQ(refused.fails, c.fails) << refused.why;
  EXPECT_NE(refused.why.find("no fortified calls"), std::string::npos)
      << refused.why;
  // A test's own try, refused: the chroot, which CI must give, and a
  // console, which these tools have nowhere.
  const bool in_ci = c.ci != nullptr && std::string_view(c.ci) == "true";
  EXPECT_EQ(e2e::refusal(e2e::Capability::chroot, "chroot: refused").fails,
            in_ci);
  EXPECT_FALSE(
      e2e::refusal(e2e::Capability::windows_console, "no console").fails);
  EXPECT_EQ(e2e::refusal(e2e::Capability::chroot, "").why, "");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CapabilityRefused,
    testing::Values(
        RefusalCase{"OutsideCI", nullptr, {e2e::Capability::fortified}, false},
        RefusalCase{"CIFalse", "false", {e2e::Capability::fortified}, false},
        RefusalCase{"InCI", "true", {e2e::Capability::fortified}, true},
        RefusalCase{"InCIWithWhatIsThere",
                    "true",
                    {e2e::Capability::file_size_limits,
                     e2e::Capability::fortified, e2e::Capability::static_elf},
                    true},
        RefusalCase{
            "InCIWhereTheTargetLacksMore",
            "true",
            {e2e::Capability::fortified, e2e::Capability::windows_console},
            false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
