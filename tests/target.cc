// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "target.h"

#include <pty.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "subprocess.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Reads the variables of a description, each once, and refuses the
// description on the first fault it finds.
class Description {
 public:
  explicit Description(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}

  [[noreturn]] static void refuse(const std::string& why) {
    throw std::invalid_argument(why);
  }

  // The value, or "" when unset; empty counts as unset.
  std::string optional(const std::string& name) {
    const auto found = variables_.find(name);
    if (found == variables_.end()) return "";
    std::string value = found->second;
    variables_.erase(found);
    return value;
  }

  std::string required(const std::string& name) {
    std::string value = optional(name);
    if (value.empty()) refuse(name + " is unset");
    return value;
  }

  // One of the choices.
  std::string one_of(const std::string& name,
                     std::initializer_list<const char*> choices) {
    std::string value = required(name);
    std::string listed;
    for (const char* choice : choices) {
      if (value == choice) return value;
      listed += std::string(listed.empty() ? "" : " or ") + '"' + choice + '"';
    }
    refuse(name + " is \"" + value + "\", not " + listed);
  }

  // A file that exists; absolute, since the tools start in other folders.
  static fs::path existing(const std::string& name, const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
      refuse(name + " names " + path + ", which is no file");
    }
    return fs::absolute(path);
  }

  // All or none, as paths, absolute.
  std::vector<fs::path> all_or_none(const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    std::string set, unset;
    for (const std::string& name : names) {
      const std::string path = optional(name);
      if (path.empty()) {
        if (unset.empty()) unset = name;
      } else {
        if (set.empty()) set = name;
        paths.push_back(fs::absolute(path));
      }
    }
    if (!set.empty() && !unset.empty()) {
      refuse(unset + " is unset while " + set + " is set: name all or none");
    }
    return paths;
  }

  // Refuses a variable that no description has: a misspelt name.
  void nothing_left() const {
    if (!variables_.empty()) {
      refuse(variables_.begin()->first + " is not part of it");
    }
  }

 private:
  std::map<std::string, std::string> variables_;
};

std::unique_ptr<Target>& current() {
  static std::unique_ptr<Target> target;
  return target;
}

// Why the native tools cannot run beside the .exe files, "" when they can.
std::string no_native_beside() {
  const Target& under_test = target();
  if (!under_test.windows) return "the tools under test are not .exe files";
  if (under_test.native_tools.empty()) return "no native tools described";
  for (const fs::path& tool : under_test.native_tools) {
    if (!fs::exists(tool)) return "no native tool " + tool.string();
  }
  return "";
}

std::string platform_lacks(bool windows_feature, const char* feature) {
  if (target().windows == windows_feature) return "";
  return std::string(feature) +
         (windows_feature ? " is a Windows feature" : " is a POSIX feature");
}

std::string lock_table_missing() {
  return fs::exists("/proc/locks") ? "" : "no /proc/locks to see waits";
}

// Tried once for the whole run: what this machine refuses, "" if nothing.
std::string try_pseudo_terminal() {
  int controller = -1, terminal = -1;
  if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) {
    return std::string("this machine gives no pseudo-terminal: openpty: ") +
           strerror(errno);
  }
  close(terminal);
  close(controller);
  return "";
}

// In a child, so that this process keeps its root.
std::string try_chroot() {
  const pid_t child = fork();
  if (child == -1) return std::string("fork: ") + strerror(errno);
  if (child == 0) _exit(chroot("/") == 0 ? 0 : errno);
  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return std::string("waitpid: ") + strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return std::string("this machine refuses a chroot: ") +
         (WIFEXITED(status) ? strerror(WEXITSTATUS(status)) : "killed");
}

std::string try_mount() {
  char folder[] = "/tmp/cpg-mount-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    return std::string("mkdtemp: ") + strerror(errno);
  }
  std::string refused;
  if (mount("cpg-test", folder, "tmpfs", 0, "size=1m") != 0) {
    refused = std::string("this machine refuses to mount a tmpfs: ") +
              strerror(errno);
  } else if (umount2(folder, 0) != 0) {
    refused = std::string("umount: ") + strerror(errno);
  }
  rmdir(folder);
  return refused;
}

// A system call made to fail and another slowed by strace, as the tests
// do with the tools.
std::string try_strace() {
  const Ended ended = Subprocess({"strace", "-f", "-o", "/dev/null", "-e",
                                  "inject=getpid:error=EIO", "-e",
                                  "inject=getppid:delay_enter=1", "--", "true"},
                                 {})
                          .collect(in_a_minute());
  if (ended.status == 0) return "";
  if (ended.status == 127) return "strace is not installed";
  return "strace cannot trace here: " +
         ended.errors.substr(0, ended.errors.find('\n'));
}

// The capability of that name; refuses a name of none.
Capability capability_named(const std::string& word) {
  // The enumerators count from 0, and name() knows every one of them.
  for (int value = 0;; ++value) {
    const char* known = name(static_cast<Capability>(value));
    if (known == nullptr) {
      Description::refuse("CPG_CI_NEEDS names " + word +
                          ", which is no capability (tests/target.h)");
    }
    if (word == known) return static_cast<Capability>(value);
  }
}

// Whether this is a CI run, whose machine gives what CPG_CI_NEEDS names.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

const std::string& tried(Capability capability, std::string (*attempt)()) {
  static std::map<Capability, std::string> results;
  const auto found = results.find(capability);
  if (found != results.end()) return found->second;
  return results[capability] = attempt();
}

}  // namespace

std::vector<Tool> every_tool() {
  std::vector<Tool> tools(std::size(cpg::tool_table));
  for (Tool tool = 0; tool < tools.size(); ++tool) tools[tool] = tool;
  return tools;
}

std::string tool_variable(Tool tool, const std::string& prefix) {
  std::string variable = prefix;
  for (const char c : cpg::tool_table[tool].name) {
    variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return variable;
}

namespace {
Tool chosen_tool = 0;
}  // namespace

Tool tool_under_test() { return chosen_tool; }

Tool other_tool() { return (chosen_tool + 1) % std::size(cpg::tool_table); }

void set_tool_under_test(std::string_view name) {
  for (const Tool tool : every_tool()) {
    if (cpg::tool_table[tool].name == name) {
      chosen_tool = tool;
      return;
    }
  }
  throw std::invalid_argument("--tool " + std::string(name) +
                              " names no tool of the build");
}

Target parse_target(const std::map<std::string, std::string>& variables) {
  Description description(variables);
  Target target;
  target.windows =
      description.one_of("CPG_PLATFORM", {"linux", "windows"}) == "windows";
  for (const Tool tool : every_tool()) {
    const std::string variable = tool_variable(tool);
    target.tools.push_back(
        Description::existing(variable, description.required(variable)));
  }
  std::istringstream prefix(description.optional("CPG_TOOL_PREFIX"));
  for (std::string word; prefix >> word;) target.prefix.push_back(word);
  target.static_pie =
      description.one_of("CPG_LINK", {"static-pie", "default"}) == "static-pie";
  const std::string libraries = description.optional("CPG_PROJECT_LIBRARIES");
  if (target.static_pie && libraries.empty()) {
    Description::refuse(
        "CPG_PROJECT_LIBRARIES is unset: static-pie tools need it");
  }
  std::istringstream paths(libraries);
  for (std::string path; std::getline(paths, path, ':');) {
    target.project_libraries.push_back(
        Description::existing("CPG_PROJECT_LIBRARIES", path));
  }
  if (target.windows) {
    target.hold_open = Description::existing(
        "CPG_HOLD_OPEN", description.required("CPG_HOLD_OPEN"));
    target.hold_lock = Description::existing(
        "CPG_HOLD_LOCK", description.required("CPG_HOLD_LOCK"));
    target.save_as_game = Description::existing(
        "CPG_SAVE_AS_GAME", description.required("CPG_SAVE_AS_GAME"));
    std::vector<std::string> natives;
    for (const Tool tool : every_tool()) {
      natives.push_back(tool_variable(tool, "CPG_NATIVE_"));
    }
    target.native_tools = description.all_or_none(natives);
  }
  target.locale = description.optional("LC_ALL");
  target.fortified =
      description.one_of("CPG_FORTIFIED", {"yes", "no"}) == "yes";
  std::istringstream needs(description.optional("CPG_CI_NEEDS"));
  for (std::string word; needs >> word;) {
    target.ci_needs.insert(capability_named(word));
  }
  description.nothing_left();
  return target;
}

std::map<std::string, std::string> read_description(
    const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) Description::refuse("cannot read " + file.string());
  std::map<std::string, std::string> variables;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    const auto equals = line.find('=');
    const std::string where = "line " + std::to_string(number) + " of " +
                              file.string() + " (" + line + ")";
    if (equals == std::string::npos || equals == 0) {
      Description::refuse(where + " is not NAME=value");
    }
    if (!variables.emplace(line.substr(0, equals), line.substr(equals + 1))
             .second) {
      Description::refuse(where + " names " + line.substr(0, equals) +
                          " again");
    }
  }
  return variables;
}

void load_target(const std::filesystem::path& file) {
  Target loaded = parse_target(read_description(file));
  // Wine, started by the tests, takes its code page from the locale.
  if (!loaded.locale.empty() &&
      setenv("LC_ALL", loaded.locale.c_str(), 1) != 0) {
    Description::refuse(std::string("setenv: ") + strerror(errno));
  }
  current() = std::make_unique<Target>(std::move(loaded));
}

const Target& target() {
  if (!current()) throw std::logic_error("no target loaded (load_target)");
  return *current();
}

ScopedTarget::ScopedTarget(Target replacement)
    : replaced_(std::exchange(
          current(), std::make_unique<Target>(std::move(replacement)))) {}

ScopedTarget::~ScopedTarget() { current() = std::move(replaced_); }

const char* name(Capability capability) {
  switch (capability) {
    case Capability::file_size_limits:
      return "file_size_limits";
    case Capability::leases:
      return "leases";
    case Capability::whole_file_locks:
      return "whole_file_locks";
    case Capability::posix_terminal:
      return "posix_terminal";
    case Capability::windows_console:
      return "windows_console";
    case Capability::share_modes:
      return "share_modes";
    case Capability::windows_programs:
      return "windows_programs";
    case Capability::device_namespace:
      return "device_namespace";
    case Capability::native_beside:
      return "native_beside";
    case Capability::closed_output:
      return "closed_output";
    case Capability::static_elf:
      return "static_elf";
    case Capability::fortified:
      return "fortified";
    case Capability::lock_table:
      return "lock_table";
    case Capability::lock_waits_seen:
      return "lock_waits_seen";
    case Capability::fault_injection:
      return "fault_injection";
    case Capability::native_slowed:
      return "native_slowed";
    case Capability::loop_device:
      return "loop_device";
    case Capability::pseudo_terminal:
      return "pseudo_terminal";
    case Capability::chroot:
      return "chroot";
    case Capability::mounts:
      return "mounts";
  }
  return nullptr;
}

std::string missing(Capability capability) {
  const Target& under_test = target();
  switch (capability) {
    case Capability::file_size_limits:
      return platform_lacks(false, "a file size limit");
    case Capability::leases:
      return platform_lacks(false, "a file lease");
    case Capability::whole_file_locks:
      return platform_lacks(false, "the Linux tools' whole-file lock");
    case Capability::posix_terminal:
      return platform_lacks(false, "a pseudo-terminal as the tools' terminal");
    case Capability::windows_console:
      return platform_lacks(true, "a console");
    case Capability::share_modes:
      return platform_lacks(true, "a share mode");
    case Capability::windows_programs:
      return platform_lacks(true, "a Windows program beside the tools");
    case Capability::device_namespace:
      return platform_lacks(true, "the device namespace");
    case Capability::native_beside:
      return no_native_beside();
    case Capability::closed_output:
      return under_test.prefix.empty()
                 ? ""
                 : "only a native tool is started by a shell with its output "
                   "closed";
    case Capability::static_elf:
      return under_test.static_pie ? ""
                                   : "this build links the tools dynamically";
    case Capability::fortified:
      return under_test.fortified
                 ? ""
                 : "this build's own code makes no fortified calls (a Debug "
                   "or sanitizer build)";
    case Capability::lock_table:
      return lock_table_missing();
    case Capability::lock_waits_seen:
      // Wine waits for the Windows build's lock in its own server.
      if (under_test.windows) {
        return "Wine's waits for a lock do not show in /proc/locks";
      }
      return lock_table_missing();
    case Capability::fault_injection:
      // Wine makes some of a Windows program's file calls in its server.
      if (under_test.windows) {
        return "under Wine not all of a tool's system calls are its own";
      }
      return tried(capability, try_strace);
    case Capability::native_slowed:
      if (std::string no_native = no_native_beside(); !no_native.empty()) {
        return no_native;
      }
      return tried(capability, try_strace);
    case Capability::loop_device:
      return platform_lacks(false, "a file system on a loop device");
    case Capability::pseudo_terminal:
      return tried(capability, try_pseudo_terminal);
    case Capability::chroot:
      return tried(capability, try_chroot);
    case Capability::mounts:
      return tried(capability, try_mount);
  }
  throw std::logic_error("capability " +
                         std::to_string(static_cast<int>(capability)) +
                         " is decided nowhere in tests/target.cc");
}

std::string missing(std::initializer_list<Capability> capabilities) {
  return refusal(capabilities).why;
}

Refusal refusal(const std::vector<Capability>& capabilities) {
  Refusal all{.why = "", .fails = in_ci()};
  for (const Capability capability : capabilities) {
    const Refusal one = refusal(capability, missing(capability));
    if (one.why.empty()) continue;
    all.why += (all.why.empty() ? "" : "; ") + one.why;
    all.fails &= one.fails;
  }
  if (all.why.empty()) all.fails = false;
  return all;
}

Refusal refusal(Capability capability, std::string why) {
  if (why.empty()) return {};
  const bool fails = in_ci() && target().ci_needs.contains(capability);
  if (fails) {
    why += std::string(" (CI=true, and a CI machine must give ") +
           name(capability) + ")";
  }
  return {.why = std::move(why), .fails = fails};
}

}  // namespace e2e
