#include "tool_runner.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "forbidden.h"
#include "rewrite.h"
#include "texts.h"

namespace e2e {
namespace {

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

std::vector<std::string> command_for(Tool tool) {
  return under_prefix(tool_path(tool));
}

// The words that run a tool as the options ask.
std::vector<std::string> command_for(Tool tool, const RunOptions& options) {
  std::vector<std::string> words = command_for(tool);
  if (options.own_root)
    words.back() = "/" + tool_path(tool).filename().string();
  words.insert(words.end() - 1, options.wrapper.begin(), options.wrapper.end());
  return words;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

// In the child: becomes the tool, with the signal dispositions a shell
// would give it (this process ignores SIGPIPE, and exec keeps that).
[[noreturn]] void exec_tool(const std::vector<std::string>& words) {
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

// The exit status and standard error of a run, for a failure's message.
std::string describe(const RunResult& result) {
  std::string text = result.timed_out ? "timed out"
                     : result.status < 0
                         ? "killed"
                         : "exit status " + std::to_string(result.status);
  return text + ", standard error: " +
         (result.errors.empty() ? "(empty)" : "\n" + result.errors);
}

// What Wine's loader prints when glibc's ld.so trips over itself at the exit
// of a Windows program, after the program has ended.
constexpr std::string_view loader_assertion_at_exit =
    "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion "
    "`ns != LM_ID_BASE || i == nloaded' failed!\n";

bool ends_in_loader_assertion(const RunResult& result) {
  return under_wine() && result.status == 127 &&
         result.errors.find(loader_assertion_at_exit) != std::string::npos;
}

// A tool got to its end with its save complete: its banner, and last the
// message that it is patched or one that says nothing was written. After a
// failed write the save could be part patched, and a second run would hide
// that.
bool complete(const std::string& output) {
  const cpg::Text last_messages[] = {cpg::texts::done, cpg::texts::not_found,
                                     cpg::texts::wrong_size,
                                     cpg::texts::read_failed};
  return (output.starts_with(dialogue(Tool::rewrite, {})) ||
          output.starts_with(dialogue(Tool::forbidden, {}))) &&
         std::ranges::any_of(last_messages, [&](const cpg::Text& last) {
           return output.ends_with(as_output(std::string(last.sjis)));
         });
}

// The words of CPG_TOOL_PREFIX.
std::vector<std::string> prefix_words() {
  std::vector<std::string> words;
  std::istringstream prefix(setting("CPG_TOOL_PREFIX", ""));
  for (std::string word; prefix >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::vector<std::string> under_prefix(const std::filesystem::path& program) {
  std::vector<std::string> words = prefix_words();
  words.push_back(program.string());
  return words;
}

std::filesystem::path tool_path(Tool tool) {
  const char* variable = tool == Tool::rewrite ? "CPG_Z_VIERIS" : "CPG_TARNOK";
  const std::string path = setting(variable, "");
  if (path.empty()) throw std::runtime_error(std::string(variable) + " unset");
  // Absolute, since the tool starts in another folder.
  return std::filesystem::absolute(path);
}

bool native() { return setting("CPG_TOOL_PREFIX", "").empty(); }

std::filesystem::path prefix_program() {
  const std::vector<std::string> words = prefix_words();
  return words.empty() ? "" : words.front();
}

bool under_wine() {
  return setting("CPG_TOOL_PREFIX", "").find("wine") != std::string::npos;
}

std::string disk_name(std::string_view sjis_name) {
  if (!under_wine()) return std::string(sjis_name);
  auto* const to_utf8 = iconv_open("UTF-8", "CP932");
  check(to_utf8 != reinterpret_cast<iconv_t>(-1), "iconv_open");
  std::string name(sjis_name.size() * 3, '\0');
  char* in = const_cast<char*>(sjis_name.data());
  std::size_t in_left = sjis_name.size();
  char* out = name.data();
  std::size_t out_left = name.size();
  const bool converted =
      iconv(to_utf8, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1);
  iconv_close(to_utf8);
  check(converted, "iconv from CP932");
  name.resize(name.size() - out_left);
  return name;
}

std::string as_output(std::string_view text) {
  if (setting("CPG_LINE_END", "lf") != "crlf") return std::string(text);
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const cpg::ToolProfile& profile(Tool tool) {
  return tool == Tool::rewrite ? rewrite::profile : forbidden::profile;
}

std::string dialogue(Tool tool, const cpg::Text& message) {
  return as_output(std::string(profile(tool).title.sjis) +
                   std::string(cpg::texts::by_line.sjis) +
                   std::string(message.sjis));
}

bool run_quietly(const std::vector<std::string>& words) {
  const pid_t child = fork();
  if (child == -1) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null == -1 || dup2(null, STDOUT_FILENO) == -1 ||
        dup2(null, STDERR_FILENO) == -1) {
      _exit(126);
    }
    exec_tool(words);
  }
  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunResult run(Tool tool, const std::filesystem::path& folder,
              std::string_view input, const RunOptions& options) {
  return ToolProcess(tool, folder, input, options).wait();
}

ToolProcess::ToolProcess(Tool tool, const std::filesystem::path& folder,
                         std::string_view input, const RunOptions& options)
    : ToolProcess(command_for(tool, options), folder, input, options) {}

ToolProcess::ToolProcess(const std::vector<std::string>& words,
                         const std::filesystem::path& folder,
                         std::string_view input, const RunOptions& options)
    : words_(words), folder_(folder), options_(options), input_(input) {
  int to_child[2], from_child[2], errors_from_child[2];
  check(pipe2(to_child, O_CLOEXEC) == 0, "pipe");
  check(pipe2(from_child, O_CLOEXEC) == 0, "pipe");
  check(pipe2(errors_from_child, O_CLOEXEC | O_NONBLOCK) == 0, "pipe");

  pid_ = fork();
  check(pid_ != -1, "fork");
  if (pid_ == 0) {
    // Should this process have started without standard input or output,
    // a pipe already sits on fd 0 or 1 and dup2 leaves its close-on-exec
    // flag set: clear it either way.
    if (dup2(to_child[0], STDIN_FILENO) == -1 ||
        dup2(from_child[1], STDOUT_FILENO) == -1 ||
        dup2(errors_from_child[1], STDERR_FILENO) == -1 ||
        fcntl(STDIN_FILENO, F_SETFD, 0) == -1 ||
        fcntl(STDOUT_FILENO, F_SETFD, 0) == -1 ||
        fcntl(STDERR_FILENO, F_SETFL, 0) == -1 ||
        fcntl(STDERR_FILENO, F_SETFD, 0) == -1 || chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    if (options.own_root && (chroot(".") != 0 || chdir("/") != 0)) _exit(126);
    if (options.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    exec_tool(words);
  }
  close(to_child[0]);
  close(from_child[1]);
  close(errors_from_child[1]);
  to_child_ = to_child[1];
  from_child_ = from_child[0];
  errors_from_child_ = errors_from_child[0];
  // The tool stops reading after its token.
  check(std::signal(SIGPIPE, SIG_IGN) != SIG_ERR, "signal");
  // Never blocks on a tool that has stopped reading.
  check(fcntl(to_child_, F_SETFL, O_NONBLOCK) == 0, "fcntl");
  send_input();
}

ToolProcess::~ToolProcess() {
  if (to_child_ != -1) close(to_child_);
  if (from_child_ != -1) close(from_child_);
  if (errors_from_child_ != -1) close(errors_from_child_);
  if (!reaped_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) == -1 && errno == EINTR) {
    }
  }
}

// As much of the rest of the input as the pipe takes now.
void ToolProcess::send_input() {
  while (to_child_ != -1) {
    const ssize_t put =
        write(to_child_, input_.data() + sent_, input_.size() - sent_);
    if (put > 0) sent_ += static_cast<std::size_t>(put);
    if ((put < 0 && errno != EAGAIN) || sent_ == input_.size()) {
      close(to_child_);
      to_child_ = -1;
    }
    if (put <= 0) return;
  }
}

bool ToolProcess::running() {
  if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
  return !reaped_;
}

bool ToolProcess::pump(std::chrono::steady_clock::time_point deadline,
                       bool send) {
  pollfd fds[3] = {{from_child_, POLLIN, 0},
                   {errors_from_child_, POLLIN, 0},
                   {to_child_, POLLOUT, 0}};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  const bool sending = send && to_child_ != -1;
  if (poll(fds, sending ? 3 : 2, static_cast<int>(left.count())) < 0) {
    check(errno == EINTR, "poll");
    return true;
  }
  if (sending && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
    send_input();
  }
  char buffer[4096];
  if (fds[1].revents & (POLLIN | POLLHUP)) {
    const ssize_t got = read(errors_from_child_, buffer, sizeof buffer);
    if (got > 0) {
      errors_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      // Closed: poll passes over a negative descriptor from now on.
      close(errors_from_child_);
      errors_from_child_ = -1;
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP)) {
    const ssize_t got = read(from_child_, buffer, sizeof buffer);
    if (got <= 0) {
      output_ended_ = true;
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool ToolProcess::output_reaches(std::string_view text) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Sends no input: a program that holds something until its input ends
  // (as a holder of the lock does) must hold it while the test acts.
  while (output_.find(text) == std::string::npos) {
    if (output_ended_ || !pump(deadline, false)) return false;
  }
  return true;
}

RunResult ToolProcess::wait() {
  RunResult result = collect();
  if (ends_in_loader_assertion(result) && complete(result.output)) {
    std::cout << "[ harness  ] Wine's loader failed at the exit of a complete "
                 "run, "
              << describe(result) << "[ harness  ] repeating that run once\n";
    result = ToolProcess(words_, folder_, input_, options_).collect();
  }
  // Named in full: an emulator may say nothing of a tool it cannot start.
  std::string command;
  for (const std::string& word : words_) command += " " + word;
  if (result.output.empty() && !options_.output_closed) {
    ADD_FAILURE() << "the tool did not run:" << command << " wrote nothing, "
                  << describe(result);
  }
  result.trace = std::make_shared<testing::ScopedTrace>(
      __FILE__, __LINE__,
      "the run of" + command + " ended: " + describe(result));
  return result;
}

// Reads output and errors until the program closes its output, then its exit
// status and the errors it left. Errors are not waited for: a process that
// the program started could hold them open.
RunResult ToolProcess::collect() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!output_ended_ && pump(deadline, true)) {
  }
  RunResult result;
  result.output = std::move(output_);
  result.timed_out = !output_ended_;
  if (result.timed_out && !reaped_) kill(pid_, SIGKILL);
  if (to_child_ != -1) close(to_child_);
  to_child_ = -1;
  close(from_child_);
  from_child_ = -1;
  while (!reaped_ && waitpid(pid_, &status_, 0) == -1) {
    check(errno == EINTR, "waitpid");
  }
  reaped_ = true;
  // After the exit, so that what the program wrote last is there too.
  if (errors_from_child_ != -1) {
    char buffer[4096];
    for (ssize_t got;
         (got = read(errors_from_child_, buffer, sizeof buffer)) > 0;) {
      errors_.append(buffer, static_cast<std::size_t>(got));
    }
    close(errors_from_child_);
    errors_from_child_ = -1;
  }
  result.errors = std::move(errors_);
  if (!result.timed_out && WIFEXITED(status_)) {
    result.status = WEXITSTATUS(status_);
  }
  return result;
}

TerminalRun run_on_terminal(Tool tool, const std::filesystem::path& folder,
                            const LocaleVariables& locale,
                            const std::vector<Typing>& typing,
                            bool left_non_blocking) {
  const std::vector<std::string> words = command_for(tool);
  termios raw{};
  cfmakeraw(&raw);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, &raw, nullptr);
  check(pid != -1, "forkpty");
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      if (unsetenv(name) != 0) _exit(126);
    }
    for (const auto& [name, value] : locale) {
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
    }
    if (left_non_blocking) {
      const int flags = fcntl(STDIN_FILENO, F_GETFL);
      if (flags == -1 ||
          fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
        _exit(126);
      }
    }
    exec_tool(words);
  }

  TerminalRun result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t typed = 0;
  std::size_t cue_from = 0;  // where the output after the last keys starts
  int status = 0;
  bool reaped = false;
  for (;;) {
    if (typed < typing.size() && !reaped &&
        result.output.find(typing[typed].cue, cue_from) != std::string::npos) {
      if (typed == 0) result.before_input = result.output;
      // A tool that does not wait for the keys is gone a moment later.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      reaped = waitpid(pid, &status, WNOHANG) == pid;
      result.ended_before_keys = reaped;
      if (!reaped) {
        const std::string_view keys = typing[typed++].keys;
        check(write(terminal, keys.data(), keys.size()) ==
                  static_cast<ssize_t>(keys.size()),
              "write to terminal");
        cue_from = result.output.size();
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {terminal, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&fd, 1, static_cast<int>(left.count())) == 0) {
      if (!reaped) kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the tool has exited
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  while (!reaped && waitpid(pid, &status, 0) == -1) {
    check(errno == EINTR, "waitpid");
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

ScratchFolder::ScratchFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "cpg-e2e-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Read-only files and folders made by a test must not stop the clean-up.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace e2e
