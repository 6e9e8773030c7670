// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "tool_runner.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "dialogue.h"
#include "texts.h"

namespace e2e {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

// The words that run a tool as the options ask.
std::vector<std::string> command_for(Tool tool, const RunOptions& options) {
  const std::filesystem::path& path = target().tool(tool);
  std::vector<std::string> words = under_prefix(path);
  if (options.own_root) words.back() = "/" + path.filename().string();
  words.insert(words.end() - 1, options.wrapper.begin(), options.wrapper.end());
  words.insert(words.begin(), options.tracer.begin(), options.tracer.end());
  return words;
}

// The exit status and standard error of a run, for a failure's message.
std::string describe(const Ended& result) {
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

bool ends_in_loader_assertion(const Ended& result) {
  return target().windows && result.status == 127 &&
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
  return std::ranges::any_of(every_tool(),
                             [&](Tool tool) {
                               return output.starts_with(dialogue(tool, {}));
                             }) &&
         std::ranges::any_of(last_messages, [&](const cpg::Text& last) {
           return output.ends_with(as_output(std::string(last.sjis)));
         });
}

// How long a tool that got keys it waited for may take to show it before
// they are typed again (Typing::again).
constexpr std::chrono::milliseconds keys_seen_within{20};

// A line of /proc/PID/FILE.
std::string process_file(pid_t pid, const std::string& file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether the program's first thread is asleep (state S in /proc/PID/stat,
// after the parenthesised name): so it is while it waits, never while it
// runs on.
bool asleep(pid_t pid) {
  const std::string stat = process_file(pid, "stat");
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() &&
         stat[name_end + 2] == 'S';
}

// The number of read(2) for the program: 3 for a 32-bit x86 one (its ELF
// class, the fifth byte, is 1), 0 for an x86-64 one.
std::string read_call_number(pid_t pid) {
  std::ifstream program("/proc/" + std::to_string(pid) + "/exe",
                        std::ios::binary);
  char header[5] = {};
  program.read(header, sizeof header);
  return header[4] == 1 ? "3" : "0";
}

// Whether a Windows tool under Wine waits for something to happen (input,
// a key) rather than for an answer of Wine's server: Wine tells a thread
// that its wait has ended on a pipe whose both ends the thread holds, and
// answers each call on another. So the thread reads the end of a pipe
// whose other end, open for writing, is its own too.
bool waits_under_wine(pid_t pid) {
  if (!asleep(pid)) return false;
  std::istringstream call(process_file(pid, "syscall"));
  std::string number, fd;
  call >> number >> fd;
  if (number != read_call_number(pid)) return false;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  const auto pipe = std::filesystem::read_symlink(
      fds / std::to_string(std::stoul(fd, nullptr, 16)), error);
  if (error || !pipe.string().starts_with("pipe:")) return false;
  for (const auto& other : std::filesystem::directory_iterator(fds, error)) {
    if (std::filesystem::read_symlink(other.path(), error) != pipe) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       other.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      // O_WRONLY, in the octal flags.
      if (line.starts_with("flags:") && line.back() == '1') return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> under_prefix(const std::filesystem::path& program) {
  std::vector<std::string> words = target().prefix;
  words.push_back(program.string());
  return words;
}

Program native_tool(Tool tool) {
  const Target& under_test = target();
  return {{under_test.native_tools.at(tool).string()},
          std::string(profile(tool).title.sjis)};
}

std::string disk_name(std::string_view sjis_name) {
  if (!target().windows) return std::string(sjis_name);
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
  if (!target().windows) return std::string(text);
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const cpg::ToolProfile& profile(Tool tool) {
  return cpg::tool_table[tool].profile;
}

std::string dialogue(Tool tool, std::initializer_list<cpg::Text> messages) {
  return as_output(expected_dialogue(profile(tool), messages));
}

bool run_quietly(const std::vector<std::string>& words) {
  const Ended ended =
      Subprocess(words, {.streams = Streams::null}).collect(in_a_minute());
  return ended.status == 0;
}

RunResult run(Tool tool, const std::filesystem::path& folder,
              std::string_view input, const RunOptions& options) {
  return ToolProcess(tool, folder, input, options).wait();
}

ToolProcess::ToolProcess(Tool tool, const std::filesystem::path& folder,
                         std::string_view input, const RunOptions& options)
    : ToolProcess(Program{command_for(tool, options),
                          as_output(profile(tool).title.sjis)},
                  folder, input, options) {}

ToolProcess::ToolProcess(Program program, std::filesystem::path folder,
                         std::string_view input, RunOptions options)
    : program_(std::move(program)),
      folder_(std::move(folder)),
      options_(std::move(options)),
      input_(input) {
  start();
}

void ToolProcess::start() {
  process_ = std::make_unique<Subprocess>(
      program_.words,
      Start{.streams = Streams::pipes,
            .folder = folder_,
            .own_root = options_.own_root,
            .file_size_limit = options_.file_size_limit,
            .input_held = options_.input_held},
      input_);
}

RunResult ToolProcess::wait() {
  RunResult result{process_->collect(in_a_minute()), {}};
  if (ends_in_loader_assertion(result) && complete(result.output)) {
    std::cout << "[ harness  ] Wine's loader failed at the exit of a complete "
                 "run, "
              << describe(result) << "[ harness  ] repeating that run once\n";
    start();
    static_cast<Ended&>(result) = process_->collect(in_a_minute());
  }
  // Named in full: an emulator may say nothing of a tool it cannot start,
  // or say something on standard output.
  std::string command;
  for (const std::string& word : program_.words) command += " " + word;
  const bool started = program_.writes_first.empty()
                           ? !result.output.empty()
                           : result.output.starts_with(program_.writes_first);
  if (!started && !options_.output_closed) {
    ADD_FAILURE() << "the tool did not run:" << command
                  << (result.output.empty()
                          ? std::string(" wrote nothing")
                          : " did not write its title line first, but:\n" +
                                result.output + "\n")
                  << ", " << describe(result);
  }
  result.trace = std::make_shared<testing::ScopedTrace>(
      __FILE__, __LINE__,
      "the run of" + command + " ended: " + describe(result));
  return result;
}

TerminalRun run_on_terminal(Tool tool, const std::filesystem::path& folder,
                            const LocaleVariables& locale,
                            const std::vector<Typing>& typing,
                            bool left_non_blocking) {
  Start start{.streams = Streams::terminal,
              .folder = folder,
              .environment = {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", {}}},
              .non_blocking_input = left_non_blocking};
  for (const auto& [name, value] : locale) {
    start.environment.emplace_back(name, value);
  }
  Subprocess process(command_for(tool, {}), start);
  const Deadline deadline = in_a_minute();
  TerminalRun result;
  std::size_t cue_from = 0;  // where the output after the last keys starts
  for (const Typing& next : typing) {
    if (!process.output_reaches(next.cue, cue_from, deadline)) break;
    if (&next == &typing.front()) result.before_input = process.output();
    // A tool that waits for the keys falls asleep; one that does not ends.
    const auto waiting = target().windows ? waits_under_wine : asleep;
    if (!process.waits(deadline, waiting) || !process.type(next.keys)) {
      result.ended_before_keys = true;
      break;
    }
    while (next.again) {
      const std::size_t shown = process.output().size();
      process.read_until(std::min(
          deadline, std::chrono::steady_clock::now() + keys_seen_within));
      if (process.output().size() != shown ||
          !process.waits(deadline, waiting) || !process.type(next.keys)) {
        break;
      }
    }
    cue_from = process.output().size();
  }
  const Ended ended = process.collect(deadline);
  result.output = ended.output;
  result.status = ended.status;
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
