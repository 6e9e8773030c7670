// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The file operations the tools need, behind an interface so that tests can
// stand in for the disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console.h"

namespace cpg {

// A run's wait for other programs to let go of the save. Told just before
// each wait, it tells the user why nothing happens, once however many waits
// follow.
class Waiting {
 public:
  explicit Waiting(Console& console) : console_(console) {}
  // Called just before each wait: writes the waiting text the first time
  // only. Defined with the patch run, which owns the texts.
  void begin();

 private:
  Console& console_;
  bool begun_ = false;
};

// What open_existing answers when it opens nothing; a descriptor is never
// negative.
namespace not_opened {
inline constexpr int absent = -1;  // the name leads to no file
// Another program has the file open and does not share it (Windows).
inline constexpr int refused = -2;
// Something is there, but not an existing, writable regular file that can
// be opened now (also where the name cannot name a file at all).
inline constexpr int unusable = -3;
}  // namespace not_opened

enum class Lock {
  taken,  // also where the file system keeps no locks: nothing to wait for
  // Another run holds it, and this platform waits without holding the save
  // open (on Windows an open file keeps its name taken and meets share
  // modes): the file is closed, and the run tries again later from the
  // open.
  busy,
  // Refused in another way than by being held (Windows): the file system
  // may keep no locks, or its lock failed. The file is still open.
  refused,
  // Found busy, and the wait for it then failed: the file system keeps
  // locks, so the holder may still be at work on the save. The file is
  // closed.
  failed,
};

// Where a name leads now, against a file that is open.
enum class NameLeads {
  to_open_file,     // the very file that is open
  to_another_file,  // put in its place since the open (renamed over it)
  // To nothing, to what is not an existing, writable regular file, or
  // still to the open file while that is marked for deletion.
  nowhere,
};

// Time, for a run that waits by trying again (Windows), behind an interface
// so that tests can stand in for it. Never destroyed through it.
class Clock {
 public:
  // Milliseconds since some moment of this run; never goes back.
  virtual std::int64_t milliseconds() = 0;
  // Lets this many milliseconds pass, holding no file.
  virtual void pause(std::uint32_t milliseconds) = 0;
  // A number that differs from run to run, so that runs started together
  // do not try in step.
  virtual std::uint32_t seed() = 0;

 protected:
  ~Clock() = default;
};

// Never destroyed through this interface (as Console).
class FileAccess {
 public:
  // Opens an existing, writable regular file for reading and writing,
  // sharing it with other programs; never creates or truncates. Returns a
  // descriptor, or one of not_opened's answers, saying what it met: whether
  // that is final is the patch run's to decide. Should another program have
  // to let go first (a Linux file lease), calls waiting.begin() and waits.
  virtual int open_existing(const char* name, Waiting& waiting) = 0;
  // Takes an exclusive advisory lock on the open file, held until the close,
  // so that a second run of either tool on the file waits for this one.
  // Programs that take no lock read and write the file as before. Where the
  // file system keeps no locks, returns without one: a save is never refused
  // for want of a lock. When another run holds it, either calls
  // waiting.begin() and waits for it, or lets go of the file at once
  // (Lock::busy). Unless the answer is taken or refused, f is closed.
  virtual Lock lock(int f, Waiting& waiting) = 0;
  // Whether name still leads to the open file f: a program may have renamed
  // another file over it, or removed it, since the open.
  virtual NameLeads where_name_leads(const char* name, int f) = 0;
  // Length of the open file in bytes, or -1 on error.
  virtual std::int64_t size(int f) = 0;
  virtual bool seek_start(int f) = 0;
  // Bytes transferred (0 at end of file for read), or -1 on error.
  virtual std::ptrdiff_t read(int f, void* buf, std::size_t count) = 0;
  virtual std::ptrdiff_t write(int f, const void* buf, std::size_t count) = 0;
  // Waits until the bytes written are on the device; false on error.
  virtual bool flush(int f) = 0;
  // False when the system reports an error; the descriptor is gone either
  // way.
  virtual bool close(int f) = 0;

 protected:
  ~FileAccess() = default;
};

// The real file system of this platform, with the process set up, once, for
// its one run: on POSIX a write past a file-size limit (ulimit -f) then
// fails, and is reported, instead of killing the tool in the middle of the
// save.
FileAccess& system_files();

// The real clock of this platform.
Clock& system_clock();

}  // namespace cpg
