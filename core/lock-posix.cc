// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The save's lock on POSIX systems: the whole-file lock of the 1.0.0 Linux
// tools, then a record lock on the lock byte, each taken in turn.
#include "lock-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#if defined(F_OFD_SETLK)
#include <sys/vfs.h>
#endif

#include <cerrno>

#include "lock_byte.h"
#include "lock_choice.h"
#include "retry_on_eintr.h"

namespace cpg {
namespace {

// The whole-file lock that the Linux tools of 1.0.0 took, and the only lock
// where there are no open-file-description locks. Each kind of lock returns
// 0 once taken, or -1 with errno; block: wait for a holder to let go.
int take_whole_file(int f, bool block) {
  return flock(f, block ? LOCK_EX : LOCK_EX | LOCK_NB);
}

#if defined(F_OFD_SETLK)
// The lock byte as a record lock: Wine keeps the Windows build's lock as a
// POSIX record lock on that byte, and flock never meets a record lock, so
// this lock keeps native runs and Windows runs under Wine out of each
// other's way. An open-file-description lock belongs to the open file, as
// on Windows, and conflicts with the record locks of any process.
int take_lock_byte(int f, bool block) {
  static_assert(sizeof(off_t) >= 8, "the locked byte needs 64-bit offsets");
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = static_cast<off_t>(CPG_LOCK_BYTE);
  byte.l_len = 1;
  return fcntl(f, block ? F_OFD_SETLKW : F_OFD_SETLK, &byte);
}
#endif

using TakeLock = int (*)(int, bool);

// One kind of lock, tried without waiting first, so that the user learns
// why nothing happens before the wait. Any error but "busy" means that the
// file system does not keep this kind (ENOLCK, EOPNOTSUPP, ENOSYS; EINVAL
// for a kernel without open-file-description locks, Linux before 3.15).
// Once the kind was found busy the file system has shown that it keeps it:
// a wait that fails then is no licence to go on.
bool take_in_turn(int f, TakeLock take, Waiting& waiting) {
  if (retry_on_eintr([=] { return take(f, false); }) == 0) return true;
  if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) return true;
  waiting.begin();
  return retry_on_eintr([=] { return take(f, true); }) == 0;
}

#if defined(F_OFD_SETLK)
// Whether a run takes flock too on the file system that holds f.
bool takes_whole_file_lock_on(int f) {
  struct statfs file_system;
  return retry_on_eintr([&] { return fstatfs(f, &file_system); }) != 0 ||
         takes_whole_file_lock(file_system.f_type);
}
#endif

}  // namespace

// Each kind in turn, in the same order in every run, so that no two runs
// can each hold one and wait for the other; a kind that the file system
// does not keep is done without.
Lock lock_save(int f, Waiting& waiting) {
#if defined(F_OFD_SETLK)
  const bool taken = (!takes_whole_file_lock_on(f) ||
                      take_in_turn(f, take_whole_file, waiting)) &&
                     take_in_turn(f, take_lock_byte, waiting);
#else
  const bool taken = take_in_turn(f, take_whole_file, waiting);
#endif
  if (taken) return Lock::taken;
  ::close(f);  // nothing was read or written: the outcome is the same
  return Lock::failed;
}

}  // namespace cpg
