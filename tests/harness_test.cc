// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The harness's account of a run that went wrong: a tool that never started
// is reported as such, with the run's exit status and standard error, and
// so is every failing assertion made while its result is alive; whatever an
// emulator that could not start it printed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tool_runner.h"

namespace {

// Runs the tool under test of target, which names a missing file, and checks
// the failures reported: that the tool did not run, then the failing
// assertion on its status, both naming the command, its status and
// in_both; the first also shows in_first.
void check_reported_as_not_started(const e2e::Target& target,
                                   const std::string& missing,
                                   const std::string& in_both,
                                   const std::string& in_first) {
  testing::TestPartResultArray failures;
  {
    const e2e::ScopedTarget replaced(target);
    const testing::ScopedFakeTestPartResultReporter reporter(&failures);
    const auto result =
        e2e::run(e2e::tool_under_test(), missing.substr(0, missing.rfind('/')),
                 "SAVE1\n");
    EXPECT_EQ(result.status, 0);
  }
  ASSERT_EQ(failures.size(), 2);
  const std::string did_not_run = failures.GetTestPartResult(0).message();
  const std::string status = failures.GetTestPartResult(1).message();
  EXPECT_NE(did_not_run.find("the tool did not run"), std::string::npos)
      << did_not_run;
  for (const std::string& message : {did_not_run, status}) {
    EXPECT_NE(message.find("exit status"), std::string::npos) << message;
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_NE(message.find(in_both), std::string::npos) << message;
  }
  EXPECT_NE(did_not_run.find(in_first), std::string::npos) << did_not_run;
}

TEST(Harness, NamesAToolThatDidNotRunAndWhatItSaid) {
  e2e::ScratchFolder folder;
  const std::string missing = (folder / "missing.exe").string();
  e2e::Target target = e2e::target();
  target.tools.at(e2e::tool_under_test()) = missing;
  // What the failed start wrote on standard error, where it was the
  // harness's own exec (an emulator may write nothing).
  check_reported_as_not_started(
      target, missing, target.prefix.empty() ? "cannot run " + missing : "",
      "");
}

// An emulator that cannot load the tool may say so on standard output, as
// qemu does from version 10 on: that output is no sign that the tool ran.
TEST(Harness, NamesAToolThatAnEmulatorCouldNotStart) {
  e2e::ScratchFolder folder;
  const std::string missing = (folder / "missing.exe").string();
  const auto emulator = folder / "emulator";
  e2e::write_file(emulator,
                  "#!/bin/sh\n"
                  "echo \"Error while loading $1: No such file or directory\"\n"
                  "exit 1\n");
  ASSERT_EQ(chmod(emulator.c_str(), 0755), 0);
  e2e::Target target = e2e::target();
  target.tools.at(e2e::tool_under_test()) = missing;
  target.prefix = {emulator.string()};
  check_reported_as_not_started(target, missing, "",
                                "Error while loading " + missing);
}

}  // namespace
