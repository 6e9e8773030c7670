// Every operating-system call of the tools on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "console.h"
#include "console_choice.h"
#include "file_access.h"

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
    if (f == -1 || fstat(f, &st) != 0 || !usable(st)) {
      if (f != -1) ::close(f);
      return -1;
    }
    return f;
  }

  Lock lock(int f, Wait wait) override {
#if defined(F_OFD_SETLK)
    // Wine keeps the Windows build's lock, one byte at 2^62, as a POSIX
    // record lock on that byte, and flock never meets a record lock: this
    // same lock on the same byte keeps native runs and Windows runs under
    // Wine out of each other's way. An open-file-description lock belongs to
    // the open file, as on Windows, and conflicts with the record locks of
    // any process.
    static_assert(sizeof(off_t) >= 8, "the locked byte needs 64-bit offsets");
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = off_t{1} << 62;
    byte.l_len = 1;
    const int command = wait == Wait::yes ? F_OFD_SETLKW : F_OFD_SETLK;
    if (retry_on_eintr([&] { return fcntl(f, command, &byte); }) == 0) {
      return Lock::taken;
    }
    if (errno == EAGAIN || errno == EACCES) return Lock::busy;
    // Any other error but EINVAL means that the file system keeps no locks
    // (ENOLCK, EOPNOTSUPP, ENOSYS): the run goes on without one. EINVAL is a
    // kernel that knows no open-file-description locks (Linux before 3.15).
    if (errno != EINVAL) return Lock::taken;
#endif
    // Where there are no open-file-description locks, flock; every error of
    // it but EWOULDBLOCK and EINTR means no locks here, as above.
    const int operation = wait == Wait::yes ? LOCK_EX : LOCK_EX | LOCK_NB;
    if (retry_on_eintr([=] { return flock(f, operation); }) == 0 ||
        errno != EWOULDBLOCK) {
      return Lock::taken;
    }
    return Lock::busy;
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
    // Under a file-size limit (ulimit -f) the system would kill the tool in
    // the middle of the save; with the signal ignored the write fails with
    // EFBIG instead, and that is reported.
    if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return -1;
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

FileAccess& system_files() { return files; }

Console& system_console() { return console; }

// A terminal window outlives the programs run in it.
void pause_before_window_closes() {}

}  // namespace cpg
