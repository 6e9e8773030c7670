// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Runs a built tool of the target under test (target.h) as a user would: in
// a folder of its own, with bytes on standard input, capturing standard
// output, standard error and the exit status, through the one process
// facility of subprocess.h. On top of it this layer puts the target's
// prefix (an emulator, Wine) before the tool, a wrapper, a run's own root,
// and its account of the run: every assertion that fails while a run's
// result is alive shows that run's command, exit status and standard error,
// and a run that did not start is a failure of its own ("the tool did not
// run"). A started tool always writes its title line first, so a run whose
// output does not begin with it never started, whatever an emulator that
// could not start it printed. Under Wine, a run that is complete but ends in
// the loader's known assertion at exit is repeated once, and the log says
// so.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "patch_run.h"
#include "subprocess.h"
#include "target.h"

namespace e2e {

struct RunResult : Ended {
  // Shows the command, the status and the errors with each failure while
  // it lives.
  std::shared_ptr<testing::ScopedTrace> trace;
};

struct RunOptions {
  // Largest file the tool may write (RLIMIT_FSIZE), 0 for no limit.
  std::int64_t file_size_limit = 0;
  // Words put between the prefix and the tool: a program that runs the tool
  // named by its last argument.
  std::vector<std::string> wrapper{};
  // The folder becomes the root of the run (chroot, CPG_REQUIRES(chroot)):
  // the tool, copied into it beforehand, runs as /<its file name>.
  bool own_root = false;
  // The wrapper closes the tool's output: what the run wrote is then no
  // sign of whether it started.
  bool output_closed = false;
  // Words put before the prefix: a program that runs the whole command
  // named by the words after it (strace), emulator included.
  std::vector<std::string> tracer{};
  // The input waits for give_input() (or wait()): the tool is started,
  // and then given its name when the test says.
  bool input_held = false;
};

// A program other than a tool of the target, run the same way: its words
// in full, and what it writes first once started ("" for anything at all).
struct Program {
  std::vector<std::string> words;
  std::string writes_first;
};

RunResult run(Tool tool, const std::filesystem::path& folder,
              std::string_view input, const RunOptions& options = {});

// The same run, started so that the test can act while the tool runs. By
// the time the constructor returns, the pipe holds as much of the input as
// it takes (the whole of a short name); wait() sends the rest.
class ToolProcess {
 public:
  ToolProcess(Tool tool, const std::filesystem::path& folder,
              std::string_view input, const RunOptions& options = {});
  // Only the options that do not change the words apply.
  ToolProcess(Program program, std::filesystem::path folder,
              std::string_view input, RunOptions options = {});

  // True until the tool has ended.
  bool running() { return process_->running(); }
  // Reads the tool's output until it holds text (true), or until the output
  // ends or a minute passes (false). wait() returns this output too.
  bool output_reaches(std::string_view text) {
    return process_->output_reaches(text, 0, in_a_minute());
  }
  // Sends input held back (RunOptions::input_held).
  void give_input() { process_->give_input(); }
  // Collects all output, standard error and the exit status; call once.
  // Under Wine, a complete run that the loader's assertion at exit ended is
  // run once more, and its result returned.
  RunResult wait();

 private:
  void start();

  Program program_;
  std::filesystem::path folder_;
  RunOptions options_;
  std::string input_;
  std::unique_ptr<Subprocess> process_;
};

// The words that run a program of the build under test: the target's
// prefix, then the program.
std::vector<std::string> under_prefix(const std::filesystem::path& program);

// The native build's tool that the Windows suite runs beside the .exe files
// (CPG_REQUIRES(native_beside)).
Program native_tool(Tool tool);

// Locale variables set for a run, as name and value; LC_ALL, LC_CTYPE and
// LANG are unset unless named here.
using LocaleVariables = std::vector<std::pair<std::string, std::string>>;

// A run on a terminal of its own (a pseudo-terminal in raw mode, so bytes
// pass unchanged; CPG_REQUIRES(pseudo_terminal)) with the locale variables
// given. Each Typing is typed only once the output after the previous one
// holds its cue, as a user types only once the banner is shown. With
// left_non_blocking the terminal is in non-blocking mode when the tool
// starts, as an earlier program can leave it. Keys are typed once the tool
// waits for them; a tool that ends instead did not.
struct Typing {
  std::string_view cue;
  std::string_view keys;
  // Typed again while the tool waits and shows nothing new: a key that a
  // Windows console discards when it comes before the wait for it (under
  // Wine a tool shows no other sign of which of its waits is the one for
  // the key).
  bool again = false;
};

struct TerminalRun {
  std::string before_input;  // what was on the screen when input was typed
  std::string output;        // all output
  int status = -1;
  // The tool ended while a cue was on the screen, before its keys could be
  // typed: it did not wait for them.
  bool ended_before_keys = false;
};

TerminalRun run_on_terminal(Tool tool, const std::filesystem::path& folder,
                            const LocaleVariables& locale,
                            const std::vector<Typing>& typing,
                            bool left_non_blocking = false);

// Text with '\n' line ends as the tool writes it on the target's platform.
std::string as_output(std::string_view text);

// The tool's title line and patch set.
const cpg::ToolProfile& profile(Tool tool);

// All that a run with a file or pipe as its output writes: the banner, then
// the messages, as the tool under test writes them (expected_dialogue in
// the target's line ends).
std::string dialogue(Tool tool, std::initializer_list<cpg::Text> messages);

// Runs a command (not a tool) with its streams on the null device; true
// when it exits with 0 within a minute.
bool run_quietly(const std::vector<std::string>& words);

// The Linux name of the file that a tool opens for this Shift_JIS name: the
// bytes themselves for Linux tools; their UTF-8 form under Wine, which hands
// the tool's UTF-16 names to Linux in the locale's encoding (UTF-8 is
// assumed).
std::string disk_name(std::string_view sjis_name);

// A fresh folder that is removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const {
    return path_ / std::string(name);
  }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace e2e
