// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "patch_run.h"

#include <cstring>

#include "texts.h"

namespace cpg {
namespace {

constexpr int ctrl_z = 26;
constexpr char extension[] = ".CPG";

bool is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }

// Next byte of standard input read as text, or -1 at its end.
int next_text_byte(Console& console) {
  int c;
  do {
    c = console.read_byte();
  } while (c == '\r');
  return c == ctrl_z ? -1 : c;
}

// Process-wide and zero at start: nothing is allocated during a run.
char sv[max_base_name + 1];
char fnm[max_base_name + sizeof extension];
Image dat;

// Opens and locks the save that fnm names, for the patch; -1 after the
// message that ends the run.
int open_named_save(Console& console, FileAccess& files) {
  Waiting waiting(console);
  for (int opens = 1;;) {
    const int f = files.open_existing(fnm, waiting);
    if (f < 0) {
      console.write(texts::not_found);
      return -1;
    }
    // Taken before the load: a run started meanwhile loads what this one
    // saves instead of the same old bytes.
    const Lock lock = files.lock(f, waiting);
    // Tries while another run holds the lock are no opens of a changed
    // save: they do not count against the bound.
    if (lock == Lock::let_go) continue;
    // Nothing was read or written. A wait that failed is no sign that the
    // holder is done.
    if (lock == Lock::failed) {
      console.write(texts::read_failed);
      return -1;
    }
    // Checked once the lock is held, after any wait: a save put in the old
    // one's place meanwhile (by a game that saves by renaming a new file
    // over the old one) is the save that the name means now.
    const NameLeads leads = files.where_name_leads(fnm, f);
    if (leads == NameLeads::to_open_file) return f;
    files.close(f);
    if (leads == NameLeads::nowhere || opens == max_opens) {
      console.write(texts::not_found);
      return -1;
    }
    ++opens;
  }
}

}  // namespace

void Waiting::begin() {
  if (begun_) return;
  begun_ = true;
  console_.write(texts::waiting);
}

bool read_base_name(Console& console, char* name) {
  int c = next_text_byte(console);
  while (is_space(c)) c = next_text_byte(console);
  std::size_t length = 0;
  for (; c > 0 && !is_space(c); c = next_text_byte(console)) {
    if (length == max_base_name) {
      name[0] = '\0';
      return false;
    }
    name[length++] = static_cast<char>(c);
  }
  name[length] = '\0';
  return true;
}

int patch_run(const ToolProfile& tool, Console& console, FileAccess& files) {
  console.write(tool.title);
  console.write(texts::by_line);
  if (!read_base_name(console, sv)) {
    console.write(texts::not_found);
    return 1;
  }
  // The extension is always added, in upper case, whatever was typed.
  std::strcpy(fnm, sv);
  std::strcat(fnm, extension);

  const int f = open_named_save(console, files);
  if (f < 0) return 1;
  // After a refused or failed load nothing was written, so the result of
  // the close changes nothing.
  switch (load(files, f, dat)) {
    case LoadResult::ok:
      break;
    case LoadResult::wrong_size:
      files.close(f);
      console.write(texts::wrong_size);
      return 1;
    case LoadResult::read_failed:
      files.close(f);
      console.write(texts::read_failed);
      return 1;
  }
  tool.patch_set(dat);
  // The completion message means the bytes are on the disk: a write error
  // that only the device reports must not come after it.
  const bool saved = save(files, f, dat) && files.flush(f);
  if (!files.close(f) || !saved) {
    console.write(texts::write_failed);
    return 1;
  }
  console.write(texts::done);
  return 0;
}

int patch_run(const ToolProfile& tool) {
  const int status = patch_run(tool, system_console(), system_files());
  pause_before_window_closes();
  return status;
}

}  // namespace cpg
