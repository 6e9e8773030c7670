// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A disk whose device is full while its file system still has room, for
// the test of a flush that fails.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tool_runner.h"

// An ext4 file system whose device runs out of room while the file system
// itself still has plenty: a sparse image on a small tmpfs that fill() then
// fills. A write into blocks the file system has already reserved goes to
// the cache and succeeds; writing the cache back to the device, which a
// flush waits for, fails. Set up in the folder, all undone by the
// destructor; missing() says what this machine lacks for it.
class FullDevice {
 public:
  explicit FullDevice(const std::filesystem::path& folder)
      : store_(folder / "store"), disk_(folder / "disk") {
    missing_ = set_up();
  }

  ~FullDevice() {
    // Room again, so that the unmount can write what it still has to.
    unlink((store_ / "fill").c_str());
    if (disk_mounted_) detach(disk_);
    if (store_mounted_) detach(store_);
  }

  FullDevice(const FullDevice&) = delete;
  FullDevice& operator=(const FullDevice&) = delete;

  const std::string& missing() const { return missing_; }
  const std::filesystem::path& disk() const { return disk_; }

  // Takes the device's last byte of room.
  bool fill() const {
    const int fd =
        open((store_ / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd == -1) return false;
    static const char zeros[1 << 16] = {};
    while (write(fd, zeros, sizeof zeros) > 0) {
    }
    const bool full = errno == ENOSPC;
    return close(fd) == 0 && full;
  }

 private:
  // Empty when set up, or why not.
  std::string set_up() {
    std::filesystem::create_directory(store_);
    std::filesystem::create_directory(disk_);
    if (mount("cpg-test", store_.c_str(), "tmpfs", 0, "size=16m") != 0) {
      return std::string("cannot mount a tmpfs: ") + strerror(errno);
    }
    store_mounted_ = true;
    // Far larger than the tmpfs, which holds only what is written of it.
    const std::string image = (store_ / "ext4.img").string();
    if (!e2e::run_quietly({"mkfs.ext4", "-q", image, "64M"})) {
      return "mkfs.ext4 missing or failed";
    }
    // Nothing reaches the device unless the tool's flush asks for it: no
    // zeroing of inode tables in the background, no access times, no timed
    // commits of the journal.
    if (!e2e::run_quietly({"mount", "-t", "ext4", "-o",
                           "loop,noinit_itable,noatime,commit=600", image,
                           disk_.string()})) {
      return "cannot mount the image on a loop device";
    }
    disk_mounted_ = true;
    return "";
  }

  // The loop device that mount set up clears itself with the unmount.
  static void detach(const std::filesystem::path& mounted) {
    if (umount2(mounted.c_str(), 0) != 0) umount2(mounted.c_str(), MNT_DETACH);
  }

  std::filesystem::path store_;
  std::filesystem::path disk_;
  bool store_mounted_ = false;
  bool disk_mounted_ = false;
  std::string missing_;
};
