// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Faults that no test machine's disk or lock makes on its own, made by
// strace in a real run: one system call of the tool fails with EIO, as on a
// failing disk or network file system. A flush that fails is reported and
// never called done; a wait for the save's lock that fails after the lock
// was found taken writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dialogue.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "save_lock.h"
#include "strace.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::injecting;
using e2e::Tool;
using e2e::traced;

TEST(InjectedFault, FailedFlushIsReportedAndNeverCalledDone) {
  CPG_REQUIRES(fault_injection);
  e2e::ScratchFolder folder;
  e2e::write_file(folder / "SAVE1.CPG", random_bytes(cpg::image_size, 30));
  const auto result =
      e2e::run(e2e::tool_under_test(), folder.path(), "SAVE1\n",
               {.tracer = injecting("fdatasync:error=EIO", folder / "trace")});
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(), {cpg::texts::write_failed}));
  EXPECT_EQ(result.status, 1);
}

// Which lock another run holds: the whole-file lock of the Linux tools, or
// the record lock that every run takes.
struct FailedWaitCase {
  const char* label;
  bool whole_file;
};

void PrintTo(const FailedWaitCase& c, std::ostream* os) { *os << c.label; }

class FailedWait : public testing::TestWithParam<FailedWaitCase> {
 protected:
  void SetUp() override {
    e2e::write_file(save, before);
    holder = open(save.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_NE(holder, -1) << strerror(errno);
    hold();
  }
  void TearDown() override {
    if (holder != -1) close(holder);
  }
  void hold() const {
    if (GetParam().whole_file) {
      ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << strerror(errno);
    } else {
      ASSERT_TRUE(lock_as_a_run_does(holder)) << strerror(errno);
    }
  }
  void let_go() {
    ASSERT_EQ(close(holder), 0);
    holder = -1;
  }

  // The call to make fail: a run's second flock (its wait, after the try
  // found the lock taken), or its fcntl that waits for the record lock,
  // counted among its fcntl calls in a run that waited and got its turn.
  std::string the_wait() {
    if (GetParam().whole_file) return "flock:error=EIO:when=2";
    const fs::path trace = folder / "trace";
    e2e::ToolProcess tool(e2e::tool_under_test(), folder.path(), "SAVE1\n",
                          {.tracer = traced(trace, {"-e", "trace=fcntl"})});
    EXPECT_TRUE(says_it_waits_for_the_lock(tool, save));
    let_go();
    EXPECT_EQ(tool.wait().status, 0);
    e2e::write_file(save, before);
    holder = open(save.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(holder, -1) << strerror(errno);
    hold();
    std::ifstream lines(trace);
    int calls = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" fcntl(") == std::string::npos) continue;
      ++calls;
      if (line.find("F_OFD_SETLKW") != std::string::npos) {
        return "fcntl:error=EIO:when=" + std::to_string(calls);
      }
    }
    ADD_FAILURE() << "the run never waited with F_OFD_SETLKW";
    return "none";
  }

  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 31);
  int holder = -1;
};

TEST_P(FailedWait, WritesNothingAndSaysTheSaveCouldNotBeRead) {
  CPG_REQUIRES(fault_injection);
  if (GetParam().whole_file) CPG_REQUIRES(whole_file_locks);
  const std::string wait = the_wait();
  const auto result =
      e2e::run(e2e::tool_under_test(), folder.path(), "SAVE1\n",
               {.tracer = injecting(wait, folder / "injected")});
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(),
                          {cpg::texts::waiting, cpg::texts::read_failed}));
  EXPECT_EQ(result.status, 1);
  let_go();
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before));
}

INSTANTIATE_TEST_SUITE_P(Locks, FailedWait,
                         testing::Values(FailedWaitCase{"WholeFileLock", true},
                                         FailedWaitCase{"RecordLock", false}),
                         [](const auto& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
