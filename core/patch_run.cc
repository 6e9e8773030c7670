// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "patch_run.h"

#include <algorithm>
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

// What a try met, for a run that waits by trying again.
enum class Met { busy, absent, refused, unusable, gone };

Met met_by(int not_opened) {
  switch (not_opened) {
    case not_opened::absent:
      return Met::absent;
    case not_opened::refused:
      return Met::refused;
    default:
      return Met::unusable;
  }
}

// The rule of a run that waits by trying again: it begins at the first busy
// lock, and from then on every try that finds no usable save is the game at
// work. A run that has not begun keeps the tools' old rule: the first answer
// decides.
class TryingAgain {
 public:
  explicit TryingAgain(Clock& clock) : clock_(clock) {}

  bool begun() const { return begun_; }

  // Whether the run tries again after meeting met: then it has paused. A
  // busy lock is waited for however long it is held; anything else is
  // final once it has held for settled_ms, or at once if the run has not
  // begun to wait.
  bool after(Met met) {
    if (!begun_ && met != Met::busy) return false;
    const std::int64_t now = clock_.milliseconds();
    if (!begun_) {
      begun_ = true;
      random_ = clock_.seed() | 1;  // never 0, where xorshift would stay
    }
    if (met != last_) {
      last_ = met;
      since_ = now;
    } else if (met != Met::busy && now - since_ >= settled_ms) {
      return false;
    }
    clock_.pause(next_pause());
    return true;
  }

 private:
  // The pause before the next try, from first_pause_ms growing by half at
  // each up to longest_pause_ms, each within a quarter of it either way.
  std::uint32_t next_pause() {
    const std::uint32_t pause = pause_ms_;
    pause_ms_ = std::min(pause_ms_ + pause_ms_ / 2, longest_pause_ms);
    // xorshift32: runs that start together differ by their seed.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    const std::uint32_t spread = pause / 2 + 1;
    return pause - pause / 4 + random_ % spread;
  }

  Clock& clock_;
  bool begun_ = false;
  Met last_ = Met::busy;
  std::int64_t since_ = 0;
  std::uint32_t pause_ms_ = first_pause_ms;
  std::uint32_t random_ = 1;
};

// Opens and locks the save that fnm names, for the patch; -1 with the
// result that ends the run in failure.
int open_named_save(Console& console, FileAccess& files, Clock& clock,
                    Result& failure) {
  Waiting waiting(console);
  TryingAgain trying(clock);
  for (int opens = 1;;) {
    const int f = files.open_existing(fnm, waiting);
    if (f < 0) {
      if (trying.after(met_by(f))) continue;
      failure = Result::not_found;
      return -1;
    }
    // Taken before the load: a run started meanwhile loads what this one
    // saves instead of the same old bytes.
    switch (files.lock(f, waiting)) {
      case Lock::taken:
        break;
      // Tries while another run holds the lock are no opens of a changed
      // save: they do not count against the bound, and end a row of them.
      case Lock::busy:
        waiting.begin();
        trying.after(Met::busy);
        opens = 1;
        continue;
      // Where no wait has begun, the file system may keep no locks, and
      // the run goes on without one; once a try found the lock busy, it
      // has shown that it keeps them, and a lock that fails then is no
      // licence to go on.
      case Lock::refused:
        if (!trying.begun()) break;
        files.close(f);  // nothing was read or written
        failure = Result::read_failed;
        return -1;
      // Nothing was read or written. A wait that failed is no sign that
      // the holder is done.
      case Lock::failed:
        failure = Result::read_failed;
        return -1;
    }
    // Checked once the lock is held, after any wait: a save put in the old
    // one's place meanwhile (by a game that saves by renaming a new file
    // over the old one) is the save that the name means now.
    const NameLeads leads = files.where_name_leads(fnm, f);
    if (leads == NameLeads::to_open_file) return f;
    files.close(f);
    if (leads == NameLeads::nowhere && trying.after(Met::gone)) continue;
    if (leads == NameLeads::nowhere || opens == max_opens) {
      failure = Result::not_found;
      return -1;
    }
    ++opens;
  }
}

// The open save on the disk, as load and save see it.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): as Console
class OpenFile final : public OpenSave {
 public:
  OpenFile(FileAccess& files, int f) : files_(files), f_(f) {}

  std::int64_t size() override { return files_.size(f_); }
  bool seek_start() override { return files_.seek_start(f_); }
  std::ptrdiff_t read(void* buf, std::size_t count) override {
    return files_.read(f_, buf, count);
  }
  std::ptrdiff_t write(const void* buf, std::size_t count) override {
    return files_.write(f_, buf, count);
  }

 private:
  FileAccess& files_;
  const int f_;
};

// The run after its banner, up to the result whose message ends it.
Result patch_named_save(const ToolProfile& tool, Console& console,
                        FileAccess& files, Clock& clock) {
  if (!read_base_name(console, sv)) return Result::not_found;
  // The extension is always added, in upper case, whatever was typed.
  std::strcpy(fnm, sv);
  std::strcat(fnm, extension);

  Result failure = Result::not_found;
  const int f = open_named_save(console, files, clock, failure);
  if (f < 0) return failure;
  OpenFile file(files, f);
  Result result = load_patch_save(file, tool.patch_set, dat);
  // The completion message means the bytes are on the disk: a write error
  // that only the device reports must not come after it.
  if (result == Result::done && !files.flush(f)) {
    result = Result::write_failed;
  }
  // After a refused or failed load nothing was written, so the result of
  // the close changes nothing.
  if (!files.close(f) && result == Result::done) {
    result = Result::write_failed;
  }
  return result;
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

int patch_run(const ToolProfile& tool, Console& console, FileAccess& files,
              Clock& clock) {
  console.write(tool.title);
  console.write(texts::by_line);
  const Result result = patch_named_save(tool, console, files, clock);
  console.write(message(result));
  return result == Result::done ? 0 : 1;
}

int patch_run(const ToolProfile& tool) {
  const int status =
      patch_run(tool, system_console(), system_files(), system_clock());
  pause_before_window_closes();
  return status;
}

}  // namespace cpg
