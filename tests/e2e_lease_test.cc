// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A file server's lease on the save makes a tool wait, and say so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;
// A file server's lease on the save: the tool says that it waits, and its
// open waits until the holder, told of it, lets go; then the tool patches the
// save.
TEST(LeasedSave, ToolSaysItWaitsForTheHolderThenPatches) {
  CPG_REQUIRES(leases);
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 14);
  e2e::write_file(save, before);
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = fork();
  ASSERT_NE(holder, -1);
  if (holder == 0) {
    // The holder learns of the tool's open by SIGIO, blocked so as to be
    // waited for.
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    const int fd = open(save.c_str(), O_RDONLY);
    if (fd == -1 || sigprocmask(SIG_BLOCK, &io, nullptr) != 0 ||
        fcntl(fd, F_SETLEASE, F_RDLCK) != 0 || write(ready[1], "L", 1) != 1) {
      _exit(1);
    }
    const timespec limit{30, 0};
    if (sigtimedwait(&io, nullptr, &limit) != SIGIO) _exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    _exit(fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 3);
  }
  close(ready[1]);
  char byte = 0;
  const bool leased = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!leased) {
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "this file system grants no leases";
  }

  const auto result =
      e2e::run(e2e::tool_under_test(), folder.path(), "SAVE1\n");
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the holder was not told of the open";
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(),
                          {cpg::texts::waiting, cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save),
                 patched(e2e::profile(e2e::tool_under_test()), before)));
}

}  // namespace
