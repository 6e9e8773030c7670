// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

// One read, retried when a signal breaks it; 0 at the end, also on a
// terminal whose other side is gone (EIO).
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0 || errno == EAGAIN) return got;
    if (errno == EIO) return 0;
    check(errno == EINTR, "read");
  }
}

// In the child, after its streams are in place: the rest of the start, then
// the program, with the signal dispositions a shell would give it (this
// process ignores SIGPIPE, and exec keeps that).
[[noreturn]] void become(const std::vector<std::string>& words,
                         const Start& start) {
  if (!start.folder.empty() && chdir(start.folder.c_str()) != 0) _exit(126);
  if (start.own_root && (chroot(".") != 0 || chdir("/") != 0)) _exit(126);
  if (start.file_size_limit > 0) {
    const rlimit limit{static_cast<rlim_t>(start.file_size_limit),
                       static_cast<rlim_t>(start.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  for (const auto& [name, value] : start.environment) {
    if ((value ? setenv(name.c_str(), value->c_str(), 1)
               : unsetenv(name.c_str())) != 0) {
      _exit(126);
    }
  }
  if (start.non_blocking_input) {
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags == -1 || fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
      _exit(126);
    }
  }
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  if (std::signal(SIGPIPE, SIG_DFL) != SIG_ERR) execvp(argv[0], argv.data());
  dprintf(STDERR_FILENO, "cannot run %s: %s\n", argv[0], strerror(errno));
  _exit(127);
}

// Should this process have started without standard input or output, a
// descriptor already sits on fd 0, 1 or 2 and dup2 leaves its close-on-exec
// flag set: cleared either way, and the flags of the file (non-blocking)
// too.
bool put_on(int fd, int standard) {
  return dup2(fd, standard) != -1 && fcntl(standard, F_SETFD, 0) != -1 &&
         fcntl(standard, F_SETFL, 0) != -1;
}

}  // namespace

Deadline in_a_minute() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(60);
}

Subprocess::Subprocess(const std::vector<std::string>& words,
                       const Start& start, std::string_view input)
    : input_(input) {
  // A program may stop reading before its input ends.
  check(std::signal(SIGPIPE, SIG_IGN) != SIG_ERR, "signal");
  if (start.streams == Streams::terminal) {
    if (!input.empty()) throw std::invalid_argument("type on a terminal");
    termios raw{};
    cfmakeraw(&raw);
    pid_ = forkpty(&output_fd_, nullptr, &raw, nullptr);
    check(pid_ != -1, "forkpty");
    if (pid_ == 0) become(words, start);
    check(fcntl(output_fd_, F_SETFD, FD_CLOEXEC) == 0, "fcntl");
    return;
  }
  if (start.streams == Streams::null) {
    pid_ = fork();
    check(pid_ != -1, "fork");
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null == -1 || !put_on(null, STDIN_FILENO) ||
          !put_on(null, STDOUT_FILENO) || !put_on(null, STDERR_FILENO)) {
        _exit(126);
      }
      become(words, start);
    }
    output_ended_ = true;
    return;
  }
  int to_child[2], from_child[2], errors_from_child[2];
  check(pipe2(to_child, O_CLOEXEC) == 0, "pipe");
  check(pipe2(from_child, O_CLOEXEC) == 0, "pipe");
  check(pipe2(errors_from_child, O_CLOEXEC | O_NONBLOCK) == 0, "pipe");
  pid_ = fork();
  check(pid_ != -1, "fork");
  if (pid_ == 0) {
    if (!put_on(to_child[0], STDIN_FILENO) ||
        !put_on(from_child[1], STDOUT_FILENO) ||
        !put_on(errors_from_child[1], STDERR_FILENO)) {
      _exit(126);
    }
    become(words, start);
  }
  close(to_child[0]);
  close(from_child[1]);
  close(errors_from_child[1]);
  input_fd_ = to_child[1];
  output_fd_ = from_child[0];
  errors_fd_ = errors_from_child[0];
  // Never blocks on a program that has stopped reading.
  check(fcntl(input_fd_, F_SETFL, O_NONBLOCK) == 0, "fcntl");
  if (!start.input_held) send_input();
}

Subprocess::~Subprocess() {
  for (int fd : {input_fd_, output_fd_, errors_fd_}) {
    if (fd != -1) close(fd);
  }
  if (!reaped_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) == -1 && errno == EINTR) {
    }
  }
}

// As much of the rest of the input as the pipe takes now.
void Subprocess::send_input() {
  while (input_fd_ != -1) {
    const ssize_t put =
        write(input_fd_, input_.data() + sent_, input_.size() - sent_);
    if (put > 0) sent_ += static_cast<std::size_t>(put);
    if ((put < 0 && errno != EAGAIN && errno != EINTR) ||
        sent_ == input_.size()) {
      close(input_fd_);
      input_fd_ = -1;
    }
    if (put <= 0) return;
  }
}

bool Subprocess::running() {
  if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
  return !reaped_;
}

bool Subprocess::type(std::string_view keys) const {
  for (std::size_t typed = 0; typed < keys.size();) {
    const ssize_t put =
        write(output_fd_, keys.data() + typed, keys.size() - typed);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EIO) return false;
    check(put > 0, "write to terminal");
    typed += static_cast<std::size_t>(put);
  }
  return true;
}

bool Subprocess::waits(Deadline deadline,
                       const std::function<bool(pid_t)>& waiting) {
  while (running() && std::chrono::steady_clock::now() < deadline) {
    if (waiting(pid_)) return true;
    const Deadline soon =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    if (!pump(std::min(deadline, soon), false)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return false;
}

bool Subprocess::pump(Deadline deadline, bool send) {
  if (output_ended_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  // poll passes over a negative descriptor.
  pollfd fds[3] = {{output_fd_, POLLIN, 0},
                   {errors_fd_, POLLIN, 0},
                   {send ? input_fd_ : -1, POLLOUT, 0}};
  const int ready = poll(fds, 3, static_cast<int>(left.count()));
  if (ready < 0) {
    check(errno == EINTR, "poll");
    return true;
  }
  if (ready == 0) return false;
  if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) send_input();
  char buffer[4096];
  if (fds[1].revents & (POLLIN | POLLHUP)) {
    const ssize_t got = read_some(errors_fd_, buffer, sizeof buffer);
    if (got > 0) {
      errors_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      close(errors_fd_);
      errors_fd_ = -1;
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    const ssize_t got = read_some(output_fd_, buffer, sizeof buffer);
    if (got == 0) {
      output_ended_ = true;
      return false;
    }
    if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool Subprocess::output_reaches(std::string_view text, std::size_t from,
                                Deadline deadline) {
  // Sends no input: a program that holds something until its input ends
  // (as a holder of the lock does) must hold it while the test acts.
  while (output_.find(text, from) == std::string::npos) {
    if (!pump(deadline, false)) return false;
  }
  return true;
}

void Subprocess::reap() {
  while (!reaped_ && waitpid(pid_, &status_, 0) == -1) {
    check(errno == EINTR, "waitpid");
  }
  reaped_ = true;
}

// Errors are not waited for: a process that the program started could hold
// them open. They are read once the program has exited, so that what it
// wrote last is there too.
Ended Subprocess::collect(Deadline deadline) {
  while (pump(deadline, true)) {
  }
  // Without output to end, the exit is waited for.
  while (output_fd_ == -1 && running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Ended ended;
  ended.timed_out = output_fd_ == -1 ? running() : !output_ended_;
  if (ended.timed_out && running()) kill(pid_, SIGKILL);
  for (int* fd : {&input_fd_, &output_fd_}) {
    if (*fd != -1) close(*fd);
    *fd = -1;
  }
  reap();
  if (errors_fd_ != -1) {
    char buffer[4096];
    for (ssize_t got;
         (got = read_some(errors_fd_, buffer, sizeof buffer)) > 0;) {
      errors_.append(buffer, static_cast<std::size_t>(got));
    }
    close(errors_fd_);
    errors_fd_ = -1;
  }
  ended.output = std::move(output_);
  ended.errors = std::move(errors_);
  if (!ended.timed_out && WIFEXITED(status_)) {
    ended.status = WEXITSTATUS(status_);
  }
  return ended;
}

}  // namespace e2e
