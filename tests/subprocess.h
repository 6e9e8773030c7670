// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A program run by the suite: every child process of the end-to-end tests
// starts, talks and ends through this one facility. Its standard streams
// are pipes (input given up front, output and errors captured apart), one
// pseudo-terminal in raw mode (bytes pass unchanged; keys typed while it
// runs) or the null device; each wait has a deadline, after which the
// program is killed. Reads and waits are retried when a signal breaks them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

using Deadline = std::chrono::steady_clock::time_point;

// The deadline of one wait of the suite's: a minute from now.
Deadline in_a_minute();

enum class Streams { pipes, terminal, null };

// How the child is started, besides its words.
struct Start {
  Streams streams = Streams::pipes;
  std::filesystem::path folder{};  // where it starts; here if empty
  // The folder becomes the root of the run (chroot).
  bool own_root = false;
  // Largest file it may write (RLIMIT_FSIZE), 0 for no limit.
  std::int64_t file_size_limit = 0;
  // Variables set (a value) or unset (none) in its environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
  // Its standard input starts in non-blocking mode, as an earlier program
  // can leave a terminal.
  bool non_blocking_input = false;
  // With pipes, no input is sent until give_input() or collect().
  bool input_held = false;
};

// How a program ended, and all it wrote.
struct Ended {
  std::string output;
  std::string errors;  // standard error; part of output on a terminal
  int status = -1;     // exit status; -1 if killed or timed out
  bool timed_out = false;
};

class Subprocess {
 public:
  // With pipes, the input is sent as far as the pipe takes it now (unless
  // held), and the rest only by collect(); with a terminal it must be empty
  // (use type()).
  Subprocess(const std::vector<std::string>& words, const Start& start,
             std::string_view input = {});
  // A program not collected is killed.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // True until the program has ended.
  bool running();
  // Reads output, sending no input, until the output after byte from holds
  // text (true), or until it ends or the deadline passes (false).
  bool output_reaches(std::string_view text, std::size_t from,
                      Deadline deadline);
  // The output read so far.
  const std::string& output() const { return output_; }
  // Reads output until waiting(its process id) says that the program waits
  // for something such as its input (true), or until it has ended or the
  // deadline passes (false).
  bool waits(Deadline deadline, const std::function<bool(pid_t)>& waiting);
  // Sends held input as far as the pipe takes it now.
  void give_input() { send_input(); }
  // Reads output until the deadline passes or the output ends.
  void read_until(Deadline deadline) {
    while (pump(deadline, false)) {
    }
  }
  // Types keys on the terminal; false if the program is gone.
  bool type(std::string_view keys) const;
  // Sends the rest of the input, reads until the output ends and waits for
  // the exit; kills the program once the deadline passes. Call once.
  Ended collect(Deadline deadline);

 private:
  void send_input();
  // Reads once, sending input too when told to; false once the output has
  // ended or the deadline has passed.
  bool pump(Deadline deadline, bool send);
  void reap();

  pid_t pid_ = -1;
  int input_fd_ = -1;   // -1 once all input is sent
  int output_fd_ = -1;  // the terminal's controller with a terminal
  int errors_fd_ = -1;
  std::string input_;
  std::size_t sent_ = 0;
  std::string output_;
  std::string errors_;
  bool output_ended_ = false;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace e2e
