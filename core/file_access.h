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
  // Whether this run has waited, or waits now.
  bool begun() const { return begun_; }

 private:
  Console& console_;
  bool begun_ = false;
};

enum class Lock {
  taken,  // also where the file system keeps no locks: nothing to wait for
  // Another run holds it, and this platform waits without holding the save
  // open (on Windows an open file keeps its name taken and meets share
  // modes): the file is closed, a short while has passed, and the run
  // starts again from the open.
  let_go,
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

// Never destroyed through this interface (as Console).
class FileAccess {
 public:
  // Opens an existing, writable regular file for reading and writing,
  // sharing it with other programs; never creates or truncates. Returns a
  // descriptor, or -1 when the file cannot be used for any reason. Should
  // another program have to let go first (a Linux file lease), calls
  // waiting.begin() and waits.
  virtual int open_existing(const char* name, Waiting& waiting) = 0;
  // Takes an exclusive advisory lock on the open file, held until the close,
  // so that a second run of either tool on the file waits for this one.
  // Programs that take no lock read and write the file as before. Where the
  // file system keeps no locks, returns without one: a save is never refused
  // for want of a lock. When another run holds it, calls waiting.begin(),
  // then waits for it or lets go of the file (Lock::let_go). Unless the
  // answer is taken, f is closed.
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

}  // namespace cpg
