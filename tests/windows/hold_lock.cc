// Holds a save locked as a run of the tools holds it, until its standard
// input ends: hold_lock FILE. Writes "locked" once it holds the lock. Exits
// with 0, or 125 when it cannot do its part.
#include <windows.h>

#include "lock_byte.h"

int main(int argc, char** argv) {
  if (argc != 2) return 125;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 125;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(CPG_LOCK_BYTE & 0xffffffff);
  at.OffsetHigh = static_cast<DWORD>(CPG_LOCK_BYTE >> 32);
  DWORD put = 0;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  1, 0, &at) ||
      !WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "locked\n", 7, &put,
                 nullptr)) {
    return 125;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got,
                  nullptr) &&
         got > 0) {
  }
  UnlockFileEx(file, 0, 1, 0, &at);
  CloseHandle(file);
  return 0;
}
