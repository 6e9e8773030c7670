// Every operating-system call of the tools on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(F_OFD_SETLK)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <span>

#include "console.h"
#include "console_choice.h"
#include "file_access.h"
#include "lock_byte.h"
#include "lock_choice.h"

namespace cpg {
namespace {

// A file whose permission bits let nobody write it is read-only for the
// tools, even for a process (root) that could override the bits.
bool usable(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

template <typename Call>
auto retry_on_eintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// A descriptor left in non-blocking mode by an earlier program (a terminal,
// most often) answers EAGAIN while it is not ready.
bool would_block(ssize_t result) {
  return result == -1 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Waits as a blocking descriptor would; false when the wait itself fails.
bool wait_until(pollfd ready) {
  return retry_on_eintr([&ready] { return poll(&ready, 1, -1); }) == 1;
}

bool clear_non_blocking(int f) {
  const int flags = fcntl(f, F_GETFL);
  return flags != -1 && fcntl(f, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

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

constexpr TakeLock lock_kinds[] = {
    take_whole_file,
#if defined(F_OFD_SETLK)
    take_lock_byte,
#endif
};

// The kinds of lock that a run takes on the open file f, in their order.
std::span<const TakeLock> lock_kinds_for([[maybe_unused]] int f) {
#if defined(F_OFD_SETLK)
  struct statfs file_system;
  if (retry_on_eintr([&] { return fstatfs(f, &file_system); }) == 0 &&
      !takes_whole_file_lock(file_system.f_type)) {
    return std::span(lock_kinds).last(1);
  }
#endif
  return lock_kinds;
}

// One kind of lock, tried without waiting first. Any error but "busy" means
// that the file system does not keep this kind (ENOLCK, EOPNOTSUPP, ENOSYS;
// EINVAL for a kernel without open-file-description locks, Linux before
// 3.15). Once the kind was found busy the file system has shown that it
// keeps it: a wait that fails then is no licence to go on.
Lock lock_in_turn(int f, TakeLock take, Wait wait) {
  if (retry_on_eintr([=] { return take(f, false); }) == 0) return Lock::taken;
  if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) {
    return Lock::taken;
  }
  if (wait == Wait::no) return Lock::busy;
  return retry_on_eintr([=] { return take(f, true); }) == 0 ? Lock::taken
                                                            : Lock::failed;
}

class PosixFiles final : public FileAccess {
 public:
  int open_existing(const char* name, Wait wait) override {
    // Look before opening, so that a FIFO or device is not opened at all;
    // should the name be swapped for one in between, fstat below refuses it
    // before anything is read or written.
    struct stat st;
    if (stat(name, &st) != 0 || !usable(st)) return -1;
    // O_NONBLOCK keeps the open from waiting should the name have been
    // swapped for a FIFO in the meantime; fstat then refuses it. It also
    // keeps a file lease (Linux; file servers take them) from holding the
    // open up until its holder lets go: told to wait, since stat found a
    // regular file, the open waits for the holder as any program's would.
    const int flags =
        O_RDWR | O_NOCTTY | O_CLOEXEC | (wait == Wait::no ? O_NONBLOCK : 0);
    const int opened = retry_on_eintr([=] { return ::open(name, flags); });
    if (opened == -1) {
      return wait == Wait::no && errno == EWOULDBLOCK ? must_wait : -1;
    }
    // Never descriptor 0, 1 or 2, which the system hands out when the tool
    // was started with them closed: the console is written, to descriptor 1,
    // while the save is open.
    const int f = opened > STDERR_FILENO
                      ? opened
                      : fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (f != opened) ::close(opened);
    // Blocking from here on: a file server (FUSE) may otherwise answer a
    // read or write of the save with EAGAIN.
    if (f == -1 || fstat(f, &st) != 0 || !usable(st) ||
        (wait == Wait::no && !clear_non_blocking(f))) {
      if (f != -1) ::close(f);
      return -1;
    }
    return f;
  }

  // Two kinds of lock, each taken in turn, in this order in every run, so
  // that no two runs can each hold one and wait for the other. A kind that
  // the file system does not keep is done without; when told not to wait, a
  // busy kind ends the turn before the next is tried. Told to wait, which
  // comes only after a busy answer, the kinds before the busy one are held
  // already, and a wait for the busy one that fails is no licence to go on.
  Lock lock(int f, Wait wait) override {
    std::span<const TakeLock> kinds;
    if (wait == Wait::no) {
      kinds = lock_kinds_for(f);
    } else {
      const TakeLock busy = busy_and_after_.front();
      if (retry_on_eintr([=] { return busy(f, true); }) != 0) {
        return Lock::failed;
      }
      kinds = busy_and_after_.subspan(1);
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const Lock kind = lock_in_turn(f, kinds[i], wait);
      if (kind == Lock::busy) busy_and_after_ = kinds.subspan(i);
      if (kind != Lock::taken) return kind;
    }
    return Lock::taken;
  }

  NameLeads where_name_leads(const char* name, int f) override {
    struct stat named, opened;
    if (stat(name, &named) != 0 || !usable(named) || fstat(f, &opened) != 0) {
      return NameLeads::nowhere;
    }
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino
               ? NameLeads::to_open_file
               : NameLeads::to_another_file;
  }

  std::int64_t size(int f) override {
    struct stat st;
    return fstat(f, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }

  bool seek_start(int f) override { return lseek(f, 0, SEEK_SET) == 0; }

  std::ptrdiff_t read(int f, void* buf, std::size_t count) override {
    return retry_on_eintr([=] { return ::read(f, buf, count); });
  }

  std::ptrdiff_t write(int f, const void* buf, std::size_t count) override {
    if (!file_size_signal_ignored_) return -1;
    return retry_on_eintr([=] { return ::write(f, buf, count); });
  }

  bool flush(int f) override {
#if defined(__APPLE__)
    // There fsync leaves the bytes in the drive's cache; F_FULLFSYNC, where
    // the file system has it, empties that too.
    if (fcntl(f, F_FULLFSYNC) == 0) return true;
    return retry_on_eintr([f] { return fsync(f); }) == 0;
#elif defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    // The data and what reading it back needs; the times that fsync would
    // also write are not needed.
    return retry_on_eintr([f] { return fdatasync(f); }) == 0;
#else
    return retry_on_eintr([f] { return fsync(f); }) == 0;
#endif
  }

  // Not retried: on Linux the descriptor is released even when close
  // reports EINTR, and a retry could close another thread's file.
  bool close(int f) override { return ::close(f) == 0; }

  // Under a file-size limit (ulimit -f) the system would kill the tool in
  // the middle of the save; with the signal ignored the write fails with
  // EFBIG instead, and that is reported. Should the system refuse, every
  // write fails and is reported, which is all that the limit could bring.
  void ignore_file_size_signal() {
    file_size_signal_ignored_ = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  }

 private:
  bool file_size_signal_ignored_ = false;
  // The kind of lock that last answered busy, and those to take after it.
  std::span<const TakeLock> busy_and_after_;
};

void write_all(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t put =
        retry_on_eintr([=] { return ::write(fd, data, count); });
    if (would_block(put) && wait_until({fd, POLLOUT, 0})) continue;
    if (put <= 0) return;  // nowhere left to report a broken console
    data += put;
    count -= static_cast<std::size_t>(put);
  }
}

class PosixConsole final : public Console {
 public:
  void write(const Text& text) override {
    if (!set_up_) {
      // Decided on the first write rather than in a constructor, so that the
      // console below can be constant-initialised. Output to a file or pipe
      // is the Shift_JIS bytes as they are.
      set_up_ = true;
      utf8_ = isatty(STDOUT_FILENO) == 1 &&
              locale_takes_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                std::getenv("LANG"));
    }
    const std::string_view bytes = utf8_ ? text.utf8 : text.sjis;
    write_all(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  int read_byte() override {
    if (next_ == end_) {
      ssize_t got = 0;
      do {
        got = retry_on_eintr(
            [this] { return ::read(STDIN_FILENO, buffer_, sizeof buffer_); });
      } while (would_block(got) && wait_until({STDIN_FILENO, POLLIN, 0}));
      if (got <= 0) return -1;
      next_ = buffer_;
      end_ = buffer_ + got;
    }
    return static_cast<unsigned char>(*next_++);
  }

 private:
  bool set_up_ = false;
  bool utf8_ = false;
  char buffer_[512]{};
  char* next_ = buffer_;
  char* end_ = buffer_;
};

// Constant-initialised rather than function-local statics: the guard such a
// static needs links the C++ runtime's exception support into the tools, and
// its start-up cost (relocations, symbol look-ups, an allocation) added some
// 8% to the instructions of a whole run.
constinit PosixFiles files;
constinit PosixConsole console;

}  // namespace

FileAccess& system_files() {
  files.ignore_file_size_signal();
  return files;
}

Console& system_console() { return console; }

// A terminal window outlives the programs run in it.
void pause_before_window_closes() {}

}  // namespace cpg
