// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The dialogue both tools run: banner, base name, open, load, patch, save,
// and one result message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console.h"
#include "cpg_image.h"
#include "file_access.h"
#include "texts.h"

namespace cpg {

struct ToolProfile {
  Text title;  // ending in '\n'
  void (*patch_set)(Image& dat);
};

// Longest base name accepted from standard input. Any name the platform can
// open fits; the cap only keeps endless input from filling memory.
inline constexpr std::size_t max_base_name = 4096;

// Reads one whitespace-delimited token into name (max_base_name + 1 bytes) as
// text: carriage returns are dropped and byte 26 ends the input. Whitespace
// is bytes 9 to 13 and 32; a zero byte also ends the token. Returns false,
// reading no further, when the token is longer than max_base_name.
bool read_base_name(Console& console, char* name);

// Most opens of a save in one run that find the lock free. A run starts
// over on the file that was put in place of the one it opened (a game that
// saves by renaming a new file over the old one); a name that keeps leading
// to yet another file after this many opens in a row, with no busy lock
// between them, is given up with the not-found message. The tries of a run that
// waits by letting go of the save while another run holds the lock (Windows),
// and those that meet no usable file, are not counted: they are the wait.
inline constexpr int max_opens = 8;

// A run that waits by trying again (Windows, where a waiting run lets go of
// the save between tries) takes what a try meets (no file, a file that
// another program holds without sharing or that cannot be used yet, a name
// that no longer leads to the file it opened) for the game, or a virus
// scanner or a sync client, busy with the save, and tries again; it gives
// up only once the same answer has held this long: longer than such a
// program takes to read a save, or a game to put a new one in place.
inline constexpr std::int64_t settled_ms = 3000;

// Its pauses between tries: the first, each one half again as long as the
// one before, up to the longest, each spread at random by up to a quarter
// either way so that runs do not try in step. The holder is most often
// another run, done within milliseconds, so the first tries come soon; a
// run that has waited a few seconds tries about once in a second and a
// half, so that twenty waiting runs meet a game's save not much more often
// than one run trying every tenth of a second.
inline constexpr std::uint32_t first_pause_ms = 100;
inline constexpr std::uint32_t longest_pause_ms = 1500;

// One whole run; returns the process exit status: 0 after the completion
// message, 1 after any other outcome.
// The one message of each result, which ends the run; the page shows the
// same.
constexpr const Text& message(Result result) {
  switch (result) {
    case Result::not_found:
      return texts::not_found;
    case Result::wrong_size:
      return texts::wrong_size;
    case Result::read_failed:
      return texts::read_failed;
    case Result::write_failed:
      return texts::write_failed;
    case Result::done:
      break;
  }
  return texts::done;
}

int patch_run(const ToolProfile& tool, Console& console, FileAccess& files,
              Clock& clock);

// The same on the real console and file system.
int patch_run(const ToolProfile& tool);

}  // namespace cpg
