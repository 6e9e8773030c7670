// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Saves over a save as a game may, with Windows's own calls: save_as_game
// [--pause MS] WAY SAVE [NEW], NEW being the new save's bytes, written
// beforehand. WAY is
//   replace   NEW renamed over SAVE in one step
//   recreate  SAVE deleted, then made anew with NEW's bytes
//   put       SAVE renamed away (to SAVE.BAK), then NEW renamed to its name
//   rewrite   SAVE opened with no write sharing and NEW's bytes written
//             over its own
//   scanned   NEW renamed over SAVE in one step, then held open with no
//             sharing at all, as a virus scanner or a sync client reads a
//             new file, then let go
//   delete    SAVE deleted, and nothing put in its place
// A save made anew or written over is opened with no write sharing, as by a
// game that wants the file to itself while it writes. With --pause, the
// first step is followed by "first step" and a pause of MS milliseconds
// before the rest (for replace and rewrite, which are one step, the pause
// comes at the end).
// Each step is tried again a few times, as a game that finds the file in
// use for a moment tries again: a waiting run has the save open for well
// under a millisecond at each try. Writes "saved" when done; exits with 0,
// with 1 when a step kept failing (naming it and the system's error), or
// with 125 when used wrongly.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Tries a step for about a fifth of a second.
template <typename Step>
bool keeps_trying(const char* what, Step step) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (step()) return true;
    Sleep(10);
  }
  std::printf("%s failed: error %lu\n", what, GetLastError());
  return false;
}

// NEW's bytes, read whole.
std::string bytes_of(const char* new_save) {
  HANDLE from = CreateFileA(new_save, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) return "";
  static char buffer[1 << 20];
  DWORD length = 0;
  const bool read = ReadFile(from, buffer, sizeof buffer, &length, nullptr);
  CloseHandle(from);
  return read ? std::string(buffer, length) : "";
}

// Writes bytes as SAVE's whole content, opened as disposition says and
// shared for reading only.
bool write_as(const char* save, DWORD disposition, const std::string& bytes) {
  HANDLE to = INVALID_HANDLE_VALUE;
  if (bytes.empty() || !keeps_trying("open without write sharing", [&] {
        to = CreateFileA(save, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        return to != INVALID_HANDLE_VALUE;
      })) {
    return false;
  }
  DWORD put = 0;
  const bool written =
      WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                nullptr) &&
      put == bytes.size() && SetEndOfFile(to);
  return CloseHandle(to) && written;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD pause_ms = 0;
  const bool pauses = argc > 2 && std::strcmp(argv[1], "--pause") == 0;
  if (pauses) {
    pause_ms = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) return 125;
  const std::string way = argv[1];
  const char* save = argv[2];
  const char* new_save = argc > 3 ? argv[3] : "";
  const std::string away = std::string(save) + ".BAK";
  const auto remove = [&] { return DeleteFileA(save) != 0; };
  const auto replace = [&] {
    return keeps_trying("replace", [&] {
      return MoveFileExA(new_save, save, MOVEFILE_REPLACE_EXISTING) != 0;
    });
  };
  // Between the first step and the rest.
  const auto first_step_done = [&] {
    if (!pauses) return true;
    std::printf("first step\n");
    std::fflush(stdout);
    Sleep(pause_ms);
    return true;
  };
  bool saved = false;
  if (way == "replace") {
    saved = replace() && first_step_done();
  } else if (way == "recreate") {
    const std::string bytes = bytes_of(new_save);
    saved = keeps_trying("delete", remove) && first_step_done() &&
            write_as(save, CREATE_NEW, bytes);
  } else if (way == "put") {
    saved = keeps_trying("rename away",
                         [&] { return MoveFileA(save, away.c_str()) != 0; }) &&
            first_step_done() &&
            keeps_trying("put", [&] { return MoveFileA(new_save, save) != 0; });
  } else if (way == "rewrite") {
    saved =
        write_as(save, OPEN_EXISTING, bytes_of(new_save)) && first_step_done();
  } else if (way == "scanned") {
    HANDLE scanner = INVALID_HANDLE_VALUE;
    saved = replace() &&
            keeps_trying("open with no sharing",
                         [&] {
                           scanner = CreateFileA(
                               save, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
                           return scanner != INVALID_HANDLE_VALUE;
                         }) &&
            first_step_done() && CloseHandle(scanner);
  } else if (way == "delete") {
    saved = keeps_trying("delete", remove) && first_step_done();
  } else {
    return 125;
  }
  if (saved) std::printf("saved\n");
  return saved ? 0 : 1;
}
