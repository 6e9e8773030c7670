// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Holds a file open with read and write access, as another Windows program
// would, while it runs a program: hold_open share|deny FILE PROGRAM. With
// "share" others may read and write the file too; with "deny" nobody may
// open it. Exits with the program's status, or 125 when it cannot do its
// own part.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) return 125;
  const DWORD sharing = std::strcmp(argv[1], "share") == 0
                            ? FILE_SHARE_READ | FILE_SHARE_WRITE
                            : 0;
  // Not inherited: the program must meet the file as a stranger does.
  HANDLE file =
      CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 125;

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(argv[3], nullptr, nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return 125;
  }
  DWORD status = 125;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &status)) {
    status = 125;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(file);
  return static_cast<int>(status);
}
