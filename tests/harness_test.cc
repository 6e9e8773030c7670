// The harness's account of a run that went wrong: a tool that never started
// is reported as such, with the run's exit status and standard error, and
// so is every failing assertion made while its result is alive.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tool_runner.h"

namespace {

TEST(Harness, NamesAToolThatDidNotRunAndWhatItSaid) {
  e2e::ScratchFolder folder;
  const std::string missing = (folder / "missing.exe").string();
  const std::string tool = e2e::tool_path(e2e::Tool::rewrite).string();
  ASSERT_EQ(setenv("CPG_Z_VIERIS", missing.c_str(), 1), 0);
  testing::TestPartResultArray failures;
  {
    const testing::ScopedFakeTestPartResultReporter reporter(&failures);
    const auto result = e2e::run(e2e::Tool::rewrite, folder.path(), "SAVE1\n");
    EXPECT_EQ(result.status, 0);
  }
  ASSERT_EQ(setenv("CPG_Z_VIERIS", tool.c_str(), 1), 0);

  ASSERT_EQ(failures.size(), 2);
  const std::string did_not_run = failures.GetTestPartResult(0).message();
  const std::string status = failures.GetTestPartResult(1).message();
  EXPECT_NE(did_not_run.find("the tool did not run"), std::string::npos)
      << did_not_run;
  // Both name the command that was run, the tool's path in it.
  for (const std::string& message : {did_not_run, status}) {
    EXPECT_NE(message.find("exit status"), std::string::npos) << message;
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    // And what the failed start wrote on standard error, where it was the
    // harness's own exec (an emulator may write nothing).
    if (e2e::native()) {
      EXPECT_NE(message.find("cannot run " + missing), std::string::npos)
          << message;
    }
  }
}

}  // namespace
