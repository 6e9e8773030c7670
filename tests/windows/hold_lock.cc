// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Holds a save locked as a run of the tools holds it, with the tools' own
// open and lock, until its standard input ends: hold_lock FILE. Writes
// "locked" once it holds the lock; at the end of its input, before it lets
// go, writes where FILE's name leads then, as the run's check after its
// lock answers: "leads to_open_file", "to_another_file" or "nowhere". Exits
// with 0, or 125 when it cannot do its part.
#include <windows.h>

#include <cstdio>

#include "file_access.h"

namespace {

const char* as_words(cpg::NameLeads leads) {
  switch (leads) {
    case cpg::NameLeads::to_open_file:
      return "to_open_file";
    case cpg::NameLeads::to_another_file:
      return "to_another_file";
    case cpg::NameLeads::nowhere:
      return "nowhere";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 125;
  cpg::FileAccess& files = cpg::system_files();
  cpg::Waiting waiting(cpg::system_console());
  const int f = files.open_existing(argv[1], waiting);
  if (f < 0 || files.lock(f, waiting) != cpg::Lock::taken ||
      std::printf("locked\n") < 0 || std::fflush(stdout) != 0) {
    return 125;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got,
                  nullptr) &&
         got > 0) {
  }
  std::printf("leads %s\n", as_words(files.where_name_leads(argv[1], f)));
  return files.close(f) ? 0 : 125;
}
