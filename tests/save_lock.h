// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A save's lock as the tests see it: taken as a run of the tools takes it,
// and a run seen waiting for it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cpg_image.h"
#include "lock_byte.h"
#include "random_bytes.h"
#include "target.h"
#include "texts.h"
#include "tool_runner.h"

// Takes the lock that a run of the tools holds on the open file fd: a record
// lock on the lock byte, as the Linux tools take it and as Wine keeps the
// Windows build's lock. An open-file one, so that the test's other opens and
// closes of the save leave it in place.
inline bool lock_as_a_run_does(int fd) {
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = static_cast<off_t>(CPG_LOCK_BYTE);
  byte.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &byte) == 0;
}

// Whether /proc/locks comes to show a process waiting for a lock on the
// file while the tool runs (for at most ten seconds): a waiter's line
// holds "->", and names the file as major:minor:inode (the inode alone is
// matched, since on stacked file systems the device that stat reports can
// differ).
inline bool tool_waits_for_the_lock(e2e::ToolProcess& tool,
                                    const std::filesystem::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tool.running() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream words(line);
      bool waiter = false, on_file = false;
      for (std::string word; words >> word;) {
        waiter |= word == "->";
        on_file |= word.size() > inode.size() && word.ends_with(inode);
      }
      if (waiter && on_file) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether the tool under test says that it waits and, where that shows, is
// seen waiting for the save's lock. Told only after the lock was found
// taken; from then on the tool reads nothing until it has the lock.
inline testing::AssertionResult says_it_waits_for_the_lock(
    e2e::ToolProcess& tool, const std::filesystem::path& save) {
  if (!tool.output_reaches(e2e::as_output(cpg::texts::waiting.sjis))) {
    return testing::AssertionFailure()
           << "the tool never said that it waits; it wrote: "
           << tool.wait().output;
  }
  if (e2e::has(e2e::Capability::lock_waits_seen) &&
      !tool_waits_for_the_lock(tool, save)) {
    return testing::AssertionFailure() << "the tool never waited for the lock";
  }
  return testing::AssertionSuccess();
}

// A save of random bytes whose lock another run holds until the test lets
// go of it.
class LockedSave : public testing::Test {
 protected:
  void SetUp() override {
    e2e::write_file(save, before);
    holder = open(save.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_NE(holder, -1);
    ASSERT_TRUE(lock_as_a_run_does(holder)) << strerror(errno);
  }
  void TearDown() override {
    if (holder != -1) close(holder);
  }
  void let_go() {
    ASSERT_EQ(close(holder), 0);
    holder = -1;
  }

  e2e::ScratchFolder folder;
  const std::filesystem::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 12);
  int holder = -1;
};
