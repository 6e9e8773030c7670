// Runs a built tool as a user would: in a folder of its own, with bytes on
// standard input, capturing standard output, standard error and the exit
// status. Every assertion that fails while a run's result is alive shows
// that run's exit status and standard error; a run that wrote nothing at all
// is a failure of its own ("the tool did not run"). Under Wine, a run that
// is complete but ends in the loader's known assertion at exit is repeated
// once, and the log says so.
//
// The environment chooses what is run, so the same tests serve every build:
//   CPG_Z_VIERIS, CPG_TARNOK  paths of the two tools
//   CPG_TOOL_PREFIX           words put before the tool (an emulator), or ""
//   CPG_LINE_END              "lf" (default) or "crlf": the tools' line end
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "patch_run.h"

namespace e2e {

enum class Tool { rewrite, forbidden };

struct RunResult {
  std::string output;
  std::string errors;  // standard error
  int status = -1;     // exit status; -1 if killed or timed out
  bool timed_out = false;
  // Shows the status and the errors with each failure while it lives.
  std::shared_ptr<testing::ScopedTrace> trace;
};

struct RunOptions {
  // Largest file the tool may write (RLIMIT_FSIZE), 0 for no limit.
  std::int64_t file_size_limit = 0;
  // Words put between the prefix and the tool: a program that runs the tool
  // named by its last argument.
  std::vector<std::string> wrapper;
  // The folder becomes the root of the run (chroot, which needs root): the
  // tool, copied into it beforehand, runs as /<its file name>.
  bool own_root = false;
  // The wrapper closes the tool's output: that the run wrote nothing is then
  // no sign that it did not start.
  bool output_closed = false;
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
  // Any other program, run the same way: its words in full. Only the
  // options that do not change the words apply.
  ToolProcess(const std::vector<std::string>& words,
              const std::filesystem::path& folder, std::string_view input,
              const RunOptions& options = {});
  // A tool not waited for is killed.
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // True until the tool has ended.
  bool running();
  // Reads the tool's output until it holds text (true), or until the output
  // ends or 60 seconds pass (false). wait() returns this output too.
  bool output_reaches(std::string_view text);
  // Collects all output, standard error and the exit status; call once.
  // Under Wine, a complete run that the loader's assertion at exit ended is
  // run once more, and its result returned.
  RunResult wait();

 private:
  void send_input();
  // Reads output once, and sends input too when told to, waiting until
  // deadline at most; false when the deadline has passed or the output has
  // ended.
  bool pump(std::chrono::steady_clock::time_point deadline, bool send);
  RunResult collect();

  std::vector<std::string> words_;
  std::filesystem::path folder_;
  RunOptions options_;
  pid_t pid_;
  int to_child_;  // -1 once all input is sent
  int from_child_;
  int errors_from_child_;
  std::string input_;
  std::size_t sent_ = 0;
  std::string output_;  // read so far
  std::string errors_;  // read so far
  bool output_ended_ = false;
  bool reaped_ = false;
  int status_ = 0;
};

// The path of a built tool.
std::filesystem::path tool_path(Tool tool);

// The words that run a program of the build under test: CPG_TOOL_PREFIX,
// then the program.
std::vector<std::string> under_prefix(const std::filesystem::path& program);

// Locale variables set for a run, as name and value; LC_ALL, LC_CTYPE and
// LANG are unset unless named here.
using LocaleVariables = std::vector<std::pair<std::string, std::string>>;

// A run on a terminal of its own (a pseudo-terminal in raw mode, so bytes
// pass unchanged) with the locale variables given. Each Typing is typed only
// once the output after the previous one holds its cue, as a user types only
// once the banner is shown. With left_non_blocking the terminal is in
// non-blocking mode when the tool starts, as an earlier program can leave
// it.
struct Typing {
  std::string_view cue;
  std::string_view keys;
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

// Text with '\n' line ends as the tool writes it on this platform.
std::string as_output(std::string_view text);

// The tool's title line and patch set.
const cpg::ToolProfile& profile(Tool tool);

// All that a run with a file or pipe as its output writes: the banner, then
// message.
std::string dialogue(Tool tool, const cpg::Text& message);

// Runs a command (not a tool) with its output discarded; true when it exits
// with 0.
bool run_quietly(const std::vector<std::string>& words);

// True when the tools run natively, not under an emulator.
bool native();

// The program that the prefix runs the tools with; empty natively.
std::filesystem::path prefix_program();

// True when the tools are Windows programs run under Wine.
bool under_wine();

// The Linux name of the file that a tool opens for this Shift_JIS name: the
// bytes themselves natively; their UTF-8 form under Wine, which hands the
// tool's UTF-16 names to Linux in the locale's encoding (UTF-8 is assumed).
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
