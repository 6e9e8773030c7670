// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A game that saves again and again while runs of the tools wait, for
// bench/refused_saves.py: save_storm WAY SAVE WARMUP_S SECONDS. It holds
// the lock byte of every save it puts in place, as a run of the tools
// would, so that the runs keep waiting, and locks each new save before it
// takes the name where the way allows. Writes "holding" once it holds the
// first save's lock; after WARMUP_S seconds it saves every 1 to 10 ms for
// SECONDS seconds, WAY being
//   replace   a new file renamed over SAVE in one step
//   recreate  SAVE deleted, then made anew
//   put       SAVE renamed away, then a new file renamed to its name
//   rewrite   SAVE opened with no write sharing and written over
// A save is refused when a step of it fails at its first attempt (the step
// is then tried again every millisecond until it succeeds, as a game that
// tries again). Ends with "saves N refused M", then the counts of each
// error, and lets go. Exits 0, or 1 when it could not do its part.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "cpg_image.h"
#include "lock_byte.h"

namespace {

std::map<DWORD, int> errors;  // of the first attempts that failed

// Runs a step until it succeeds; false when its first attempt failed.
template <typename Step>
bool at_first_attempt(Step step) {
  if (step()) return true;
  ++errors[GetLastError()];
  for (int attempt = 0; !step(); ++attempt) {
    if (attempt == 10000) {
      std::printf("a step kept failing: error %lu\n", GetLastError());
      std::exit(1);
    }
    Sleep(1);
  }
  return false;
}

bool lock(HANDLE file) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(CPG_LOCK_BYTE & 0xffffffff);
  at.OffsetHigh = static_cast<DWORD>(CPG_LOCK_BYTE >> 32);
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                    0, 1, 0, &at) != 0;
}

// A handle that holds name's lock byte, sharing everything, so that the
// runs' tries reach the lock and the game's own steps are not refused by
// it.
HANDLE locked(const char* name) {
  const HANDLE file =
      CreateFileA(name, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !lock(file)) {
    std::printf("could not lock %s: error %lu\n", name, GetLastError());
    std::exit(1);
  }
  return file;
}

char bytes[cpg::image_size];

// Writes the save's bytes through an open handle; false on error.
bool write_all(HANDLE file) {
  DWORD put = 0;
  return WriteFile(file, bytes, sizeof bytes, &put, nullptr) &&
         put == sizeof bytes;
}

// A new file of the save's bytes, written and closed.
void make_new(const char* name) {
  const HANDLE file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !write_all(file) || !CloseHandle(file)) {
    std::printf("could not write %s: error %lu\n", name, GetLastError());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  const std::string way = argv[1];
  const char* save = argv[2];
  const DWORD warmup_ms = std::strtoul(argv[3], nullptr, 10) * 1000;
  const DWORD storm_ms = std::strtoul(argv[4], nullptr, 10) * 1000;
  const std::string fresh = std::string(save) + ".NEW";
  const std::string away = std::string(save) + ".BAK";
  HANDLE holding = locked(save);
  std::printf("holding\n");
  std::fflush(stdout);
  Sleep(warmup_ms);

  int saves = 0, refused = 0;
  std::srand(GetCurrentProcessId());
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < storm_ms) {
    bool clean = true;
    if (way == "replace" || way == "put") {
      make_new(fresh.c_str());
      const HANDLE next = locked(fresh.c_str());
      if (way == "put") {
        clean &= at_first_attempt([&] {
          return MoveFileExA(save, away.c_str(), MOVEFILE_REPLACE_EXISTING) !=
                 0;
        });
        clean &= at_first_attempt(
            [&] { return MoveFileA(fresh.c_str(), save) != 0; });
        CloseHandle(holding);
      } else {
        // A file that is open cannot be replaced: the old save is let go
        // just before.
        CloseHandle(holding);
        clean &= at_first_attempt([&] {
          return MoveFileExA(fresh.c_str(), save, MOVEFILE_REPLACE_EXISTING) !=
                 0;
        });
      }
      holding = next;
    } else if (way == "recreate") {
      CloseHandle(holding);
      clean &= at_first_attempt([&] { return DeleteFileA(save) != 0; });
      HANDLE file = INVALID_HANDLE_VALUE;
      // Shared and locked at once, so that the runs meet the lock.
      clean &= at_first_attempt([&] {
        file =
            CreateFileA(save, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
      });
      // A run that took the lock in between patches this save; the game
      // saves over it all the same.
      lock(file);
      if (!write_all(file)) return 1;
      holding = file;
    } else if (way == "rewrite") {
      HANDLE file = INVALID_HANDLE_VALUE;
      clean &= at_first_attempt([&] {
        file = CreateFileA(save, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
      });
      if (!write_all(file) || !CloseHandle(file)) return 1;
    } else {
      return 1;
    }
    ++saves;
    refused += !clean;
    Sleep(1 + static_cast<DWORD>(std::rand() % 10));
  }
  std::printf("saves %d refused %d\n", saves, refused);
  for (const auto& [error, count] : errors) {
    std::printf("error %lu: %d\n", error, count);
  }
  CloseHandle(holding);
  return 0;
}
