// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Which kinds of lock a Linux run takes, as a plain function of the type of
// file system that the save is on, so that it is tested without such a mount.
#pragma once

#include <cstdint>

namespace cpg {

// The types that Linux's statfs reports for the two kinds of SMB mount.
inline constexpr std::uint32_t cifs_file_system = 0xFF534D42;
inline constexpr std::uint32_t smb2_file_system = 0xFE534D42;

// Whether a run takes flock, the whole-file lock of the 1.0.0 tools, before
// its record lock on the lock byte. Not on an SMB mount: the Linux client
// keeps an flock there as a byte-range lock over the whole file, in one table
// with the record locks, so that the run's own flock would conflict with its
// lock byte and the run would wait for itself for ever; there the record lock
// alone meets a 1.0.0 run's flock. Over NFS an flock becomes a byte-range
// lock too, but one owned by the open file, as the lock byte is, so the two
// never conflict there. The type is statfs's f_type, whose width and sign
// differ between systems: only its 32 bits are compared.
constexpr bool takes_whole_file_lock(std::int64_t file_system_type) {
  const auto type = static_cast<std::uint32_t>(file_system_type);
  return type != cifs_file_system && type != smb2_file_system;
}

}  // namespace cpg
