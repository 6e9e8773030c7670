// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A save that could not be written whole is reported, and never called done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "full_device.h"
#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;
TEST(WriteFailure, IsReportedAndNeverCalledDone) {
  CPG_REQUIRES(file_size_limits);
  e2e::ScratchFolder folder;
  const std::string before = random_bytes(cpg::image_size, 3);
  e2e::write_file(folder / "SAVE1.CPG", before);
  // The limit falls between the header bytes and the entry table: the
  // write stops there with EFBIG (the system's default for that would kill
  // the tool without a word).
  constexpr std::size_t limit = 100000;
  const auto result = e2e::run(e2e::tool_under_test(), folder.path(), "SAVE1\n",
                               {.file_size_limit = limit, .wrapper = {}});
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(), {cpg::texts::write_failed}));
  EXPECT_EQ(result.status, 1);
  const std::string written =
      patched(e2e::profile(e2e::tool_under_test()), before).substr(0, limit) +
      before.substr(limit);
  EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"), written));
}

// The save's blocks are reserved on a disk whose device is full: every write
// succeeds, and only the flush learns that the bytes never got there. The
// run must not call that done.
TEST(FullDisk, FailedFlushIsReportedAndNeverCalledDone) {
  CPG_REQUIRES(loop_device, mounts);
  e2e::ScratchFolder folder;
  const FullDevice device(folder.path());
  CPG_REFUSED(e2e::refusal(e2e::Capability::loop_device, device.missing()));
  // Reserved, not written: in the image the save's blocks are still holes,
  // which the full device cannot fill.
  const fs::path save = device.disk() / "SAVE1.CPG";
  const int fd = open(save.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_NE(fd, -1) << strerror(errno);
  ASSERT_EQ(fallocate(fd, 0, 0, cpg::image_size), 0) << strerror(errno);
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(device.fill()) << strerror(errno);

  const auto result =
      e2e::run(e2e::tool_under_test(), device.disk(), "SAVE1\n");
  EXPECT_EQ(result.output,
            e2e::dialogue(e2e::tool_under_test(), {cpg::texts::write_failed}));
  EXPECT_EQ(result.status, 1);
}

}  // namespace
