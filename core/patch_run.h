// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The dialogue both tools run: banner, base name, open, load, patch, save,
// and one result message.
#pragma once

#include <cstddef>
#include <string_view>

#include "console.h"
#include "cpg_image.h"
#include "file_access.h"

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
// to yet another file after this many opens is given up with the not-found
// message. The tries of a run that waits by letting go of the save while
// another run holds the lock (Windows) are not counted: they are the wait.
inline constexpr int max_opens = 8;

// One whole run; returns the process exit status: 0 after the completion
// message, 1 after any other outcome.
int patch_run(const ToolProfile& tool, Console& console, FileAccess& files);

// The same on the real console and file system.
int patch_run(const ToolProfile& tool);

}  // namespace cpg
