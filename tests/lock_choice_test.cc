// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "lock_choice.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LockChoice, FlockTakenEverywhereButOnSmbMounts) {
  struct Case {
    const char* file_system;
    std::int64_t type;
    bool takes_flock;
  };
  for (const Case& c : {
           Case{"ext4", 0xEF53, true},
           Case{"tmpfs", 0x01021994, true},
           Case{"NFS", 0x6969, true},
           Case{"FUSE", 0x65735546, true},
           Case{"CIFS", 0xFF534D42, false},
           Case{"SMB2", 0xFE534D42, false},
           // as a 32-bit system's signed f_type reports them
           Case{"CIFS, 32-bit", static_cast<int>(0xFF534D42u), false},
           Case{"SMB2, 32-bit", static_cast<int>(0xFE534D42u), false},
       }) {
    EXPECT_EQ(cpg::takes_whole_file_lock(c.type), c.takes_flock)
        << c.file_system;
  }
}

}  // namespace
