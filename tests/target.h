// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The target under test: which build of the tools the end-to-end suite runs,
// and what the tests may ask of it and of this machine. The build describes
// each run of the suite in a file of its own (cmake/e2e.cmake writes
// <build>/tests/NAME.target), which the suite reads, with --target FILE,
// and checks whole before any test runs. One NAME=value a line, '#' starts
// a comment line:
//
//   CPG_PLATFORM           "linux" or "windows": what the tools are built
//                          for. Windows tools write CR LF, take their names
//                          through Wine's UTF-16 and are run under Wine.
//   CPG_<TOOL>             for each tool of the build (cpg::tool_table),
//                          its name in capitals: its path
//   CPG_TOOL_PREFIX        words put before each tool (an emulator, Wine);
//                          unset or empty to run them directly
//   CPG_LINK               "static-pie" or "default": how the tools are linked
//   CPG_PROJECT_LIBRARIES  with static-pie: the static libraries holding the
//                          project's own objects, ':' between paths
//   CPG_HOLD_OPEN, CPG_HOLD_LOCK, CPG_SAVE_AS_GAME   windows only, and
//                          needed there: programs of the build that hold a
//                          save open with a given sharing, hold its lock as
//                          a run does until their input ends, or save over
//                          it as a game
//   CPG_NATIVE_<TOOL>      windows only, for every tool or for none: the
//                          native build's tools, run beside the .exe files
//   LC_ALL                 the suite's locale, set for the suite and all it
//                          runs (under Wine it sets the code page)
//   CPG_FORTIFIED          "yes" or "no": whether the project's own code is
//                          built with fortified calls (not in Debug or
//                          sanitizer builds)
//   CPG_CI_NEEDS           the capabilities (names of e2e::Capability, ' '
//                          between them) that a CI machine must give for
//                          this target, as .ci/run sets it up: under CI
//                          (CI=true in the environment) a test refused only
//                          those fails instead of skipping
//
// Any other name is refused (so that a misspelt name cannot pass for an
// unset one), as is a line that is not NAME=value, a name given twice, a
// missing or malformed value or a file named that does not exist (the
// native tools excepted: without them the tests that run them are
// skipped). The suite reads nothing of the target from its environment.
//
// A test names what it needs with CPG_REQUIRES(capability, ...): it is
// skipped, saying what is missing, unless the target and this machine give
// it all (or fails, under CI, where only what CPG_CI_NEEDS names is
// missing); a test that only adapts to one asks e2e::has(capability). Each
// capability is decided once, in target.cc: by the description or by trying
// it on this machine (a pseudo-terminal, a chroot, a mount, strace), never
// by who runs the suite. A capability that has no decision there fails the
// build (-Werror=switch), and a test that asks for it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tool_table.h"

namespace e2e {

// A tool of the build: its place in cpg::tool_table.
using Tool = std::size_t;

// Every tool of the build, in the order of the table.
std::vector<Tool> every_tool();

// The variable of a description that names the tool's path: CPG_<NAME>,
// its name in capitals (prefix "CPG_NATIVE_" for its native build's).
std::string tool_variable(Tool tool, const std::string& prefix = "CPG_");

// The tool that this run of the suite tests (e2e_tests --tool NAME; the
// table's first without it), and another of the table beside it for the
// tests that run two tools at once.
Tool tool_under_test();
Tool other_tool();

// Sets the tool under test; throws std::invalid_argument for a name that
// is not in the table.
void set_tool_under_test(std::string_view name);

enum class Capability {
  file_size_limits,  // RLIMIT_FSIZE reaches the tools' writes
  leases,            // Linux file leases reach the tools' opens
  whole_file_locks,  // the tools wait for a flock on the save, as 1.0.0 took
  posix_terminal,    // the tools write to a terminal as POSIX programs
  windows_console,   // a terminal is the tools' own Windows console
  share_modes,       // Windows share modes, with the build's holder
  windows_programs,  // the build's Windows lock holder and game saves
  device_namespace,  // Windows device namespace names
  native_beside,     // native tools to run beside the tools under test
  closed_output,     // a shell can start the tool with its output closed
  static_elf,        // the tools are static-pie ELF programs
  fortified,         // the project's own code makes fortified calls
  lock_table,        // /proc/locks shows who waits for a lock
  lock_waits_seen,   // /proc/locks shows the tools under test waiting
  fault_injection,   // strace can make the tools' system calls fail
  native_slowed,     // strace can slow the native tools run beside
  loop_device,       // a Linux file system on a loop device
  pseudo_terminal,   // this machine gives a pseudo-terminal
  chroot,            // this machine lets the suite change a run's root
  mounts,            // this machine lets the suite mount a file system
};

struct Target {
  bool windows = false;  // .exe files run under Wine, not Linux programs
  std::vector<std::filesystem::path> tools;  // absolute, as the table lists
  std::vector<std::string> prefix;
  bool static_pie = false;
  std::vector<std::filesystem::path> project_libraries;
  std::filesystem::path hold_open;  // empty if not described
  std::filesystem::path hold_lock;
  std::filesystem::path save_as_game;
  std::vector<std::filesystem::path> native_tools;  // all or none
  // The suite's own locale (LC_ALL), which under Wine sets the code page.
  std::string locale;
  bool fortified = false;
  std::set<Capability> ci_needs;

  const std::filesystem::path& tool(Tool which) const {
    return tools.at(which);
  }
};

// The description in variables (name to value), checked; throws
// std::invalid_argument saying what is wrong.
Target parse_target(const std::map<std::string, std::string>& variables);

// The variables of a description file; throws std::invalid_argument saying
// what is wrong.
std::map<std::string, std::string> read_description(
    const std::filesystem::path& file);

// Reads, checks and sets the target of this run of the suite from its
// description file, and sets its locale; throws std::invalid_argument saying
// what is wrong.
void load_target(const std::filesystem::path& file);

// The target this run of the suite tests (load_target's), or the one a
// ScopedTarget put in its place.
const Target& target();

// Puts another target in place of the current one while it lives, so that
// a test can run a tool the description does not name; restores it however
// the test ends.
class ScopedTarget {
 public:
  explicit ScopedTarget(Target replacement);
  ~ScopedTarget();
  ScopedTarget(const ScopedTarget&) = delete;
  ScopedTarget& operator=(const ScopedTarget&) = delete;

 private:
  std::unique_ptr<Target> replaced_;
};

// The capability's name in a description (CPG_CI_NEEDS); nullptr for a
// value that names none.
const char* name(Capability capability);

// Why the capability is missing here, or "" when it is present; throws
// std::logic_error for one that target.cc decides nothing for.
std::string missing(Capability capability);

// What is missing of all those named, "" when nothing is.
std::string missing(std::initializer_list<Capability> capabilities);

// Whether the capability is present.
inline bool has(Capability capability) { return missing(capability).empty(); }

// Why a test cannot run here ("" if it can), and whether that is a fault:
// under CI a test refused nothing but what CPG_CI_NEEDS names.
struct Refusal {
  std::string why;
  bool fails = false;
};

// What is missing of the capabilities.
Refusal refusal(const std::vector<Capability>& capabilities);

// A test's own try of what the capability needs refused for that reason.
Refusal refusal(Capability capability, std::string why);

}  // namespace e2e

// Ends the test, skipped or under CI failed, if the refusal says why.
#define CPG_REFUSED(refusal_made)                             \
  do {                                                        \
    if (const e2e::Refusal cpg_refusal = refusal_made;        \
        !cpg_refusal.why.empty()) {                           \
      if (cpg_refusal.fails) GTEST_FAIL() << cpg_refusal.why; \
      GTEST_SKIP() << cpg_refusal.why;                        \
    }                                                         \
  } while (false)

// Skips the test, naming what is missing, unless every capability named
// (e2e::Capability's names, without the prefix) is present; under CI,
// fails instead where only what a CI machine must give is missing.
#define CPG_REQUIRES(...)                     \
  do {                                        \
    using enum e2e::Capability;               \
    CPG_REFUSED(e2e::refusal({__VA_ARGS__})); \
  } while (false)
