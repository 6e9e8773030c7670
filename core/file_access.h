// The file operations the tools need, behind an interface so that tests can
// stand in for the disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cpg {

// Whether a call may wait for another program to let go of the file.
enum class Wait { no, yes };

enum class Lock {
  taken,  // also where the file system keeps no locks: nothing to wait for
  busy,   // another run holds it; only ever the answer when told not to wait
  // Found busy, and the wait for it then failed (only ever when told to
  // wait): the file system keeps locks, so the holder may still be at work
  // on the save.
  failed,
};

// Where a name leads now, against a file that is open.
enum class NameLeads {
  to_open_file,     // the very file that is open
  to_another_file,  // put in its place since the open (renamed over it)
  nowhere,  // to nothing, or to what is not an existing, writable regular file
};

// What open_existing returns, when told not to wait, for a file that a
// holder must let go of first (a Linux file lease).
inline constexpr int must_wait = -2;

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  // Opens an existing, writable regular file for reading and writing,
  // sharing it with other programs; never creates or truncates. Returns a
  // descriptor, -1 when the file cannot be used for any reason, or
  // must_wait.
  virtual int open_existing(const char* name, Wait wait) = 0;
  // Takes an exclusive advisory lock on the open file, held until the close,
  // so that a second run of either tool on the file waits for this one.
  // Programs that take no lock read and write the file as before. Where the
  // file system keeps no locks, returns without one: a save is never refused
  // for want of a lock. Told to wait after a busy answer, waits for what the
  // busy answer was about, and takes the rest.
  virtual Lock lock(int f, Wait wait) = 0;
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
};

// The real file system of this platform, with the process set up, once, for
// its one run: on POSIX a write past a file-size limit (ulimit -f) then
// fails, and is reported, instead of killing the tool in the middle of the
// save.
FileAccess& system_files();

}  // namespace cpg
