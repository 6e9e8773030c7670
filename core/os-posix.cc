// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Every operating-system call of the tools on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "console.h"
#include "console_choice.h"
#include "file_access.h"
#include "lock-posix.h"
#include "retry_on_eintr.h"

namespace cpg {
namespace {

// A file whose permission bits let nobody write it is read-only for the
// tools, even for a process (root) that could override the bits.
bool usable(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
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

// What open_if_usable returns for a file that a holder must let go of
// first (a Linux file lease); none of not_opened's answers.
constexpr int leased = -100;

// What a failed stat or open of a name met.
int refusal_of(int error) {
  return error == ENOENT || error == ENOTDIR ? not_opened::absent
                                             : not_opened::unusable;
}

// Opens name for reading and writing, with more flags, once stat (into st)
// finds a usable file there; a descriptor, one of not_opened's answers, or
// leased.
int open_if_usable(const char* name, int flags, struct stat& st) {
  // Looked at before the open, so that a FIFO or device is not opened at
  // all; should the name be swapped for one in between, fstat refuses it
  // before anything is read or written.
  if (stat(name, &st) != 0) return refusal_of(errno);
  if (!usable(st)) return not_opened::unusable;
  const int f = retry_on_eintr(
      [=] { return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | flags); });
  if (f != -1) return f;
  return (flags & O_NONBLOCK) && errno == EWOULDBLOCK ? leased
                                                      : refusal_of(errno);
}

// Final and never destroyed through its base: its destructor is trivial, so
// that the run has nothing to register for its exit.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class PosixFiles final : public FileAccess {
 public:
  int open_existing(const char* name, Waiting& waiting) override {
    // O_NONBLOCK keeps the open from waiting should the name have been
    // swapped for a FIFO in the meantime; fstat then refuses it. It also
    // keeps a file lease (Linux; file servers take them) from holding the
    // open up until its holder lets go: then, once stat has found a regular
    // file again, the open waits for the holder as any program's would.
    struct stat st;
    int opened = open_if_usable(name, O_NONBLOCK, st);
    const bool waited = opened == leased;
    if (waited) {
      waiting.begin();
      opened = open_if_usable(name, 0, st);
    }
    if (opened < 0) return opened;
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
        (!waited && !clear_non_blocking(f))) {
      if (f != -1) ::close(f);
      return not_opened::unusable;
    }
    return f;
  }

  Lock lock(int f, Waiting& waiting) override { return lock_save(f, waiting); }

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
};

// A POSIX run waits in the system (lock_save never answers Lock::busy), so
// the patch run does not ask this clock; it is the clock all the same.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): as PosixFiles
class PosixClock final : public Clock {
 public:
  std::int64_t milliseconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // never fails for this clock
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }
  void pause(std::uint32_t milliseconds) override {
    timespec left{};
    left.tv_sec = static_cast<time_t>(milliseconds / 1000);
    left.tv_nsec =
        static_cast<decltype(left.tv_nsec)>(milliseconds % 1000) * 1000000;
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
  }
  std::uint32_t seed() override { return static_cast<std::uint32_t>(getpid()); }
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

// As PosixFiles.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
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
constinit PosixClock run_clock;

}  // namespace

FileAccess& system_files() {
  files.ignore_file_size_signal();
  return files;
}

Console& system_console() { return console; }

Clock& system_clock() { return run_clock; }

// A terminal window outlives the programs run in it.
void pause_before_window_closes() {}

}  // namespace cpg
