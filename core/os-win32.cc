// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Every operating-system call of the tools on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "console.h"
#include "console_choice.h"
#include "device_namespace.h"
#include "file_access.h"
#include "lock_byte.h"
#include "pause_text.h"

namespace cpg {
namespace {

// A copy of the bytes alone, so that only they go into the program.
constexpr std::string_view press_any_key = texts::press_any_key.sjis;

// As long as the longest name the wide file calls accept, typed and resolved.
wchar_t wide_name[32768];
wchar_t full_name[std::size(wide_name)];

// The typed name is Shift_JIS whatever code page this Windows runs in, so it
// reaches the system as UTF-16. Bytes that are not Shift_JIS name no file;
// not_shift_jis, the console's mark of a character that Shift_JIS lacks, is
// refused by name too, whatever the system's table would make of it.
const wchar_t* to_wide(const char* sjis) {
  if (std::strchr(sjis, not_shift_jis) != nullptr) return nullptr;
  return MultiByteToWideChar(shift_jis_code_page, MB_ERR_INVALID_CHARS, sjis,
                             -1, wide_name, std::size(wide_name)) > 0
             ? wide_name
             : nullptr;
}

// The typed name as the system resolves it: against the current folder, and
// a DOS device name such as COM1.CPG as the device itself. The open takes
// this full path too, so that what is opened is what was checked.
const wchar_t* full_path_of(const wchar_t* wide) {
  const DWORD length =
      GetFullPathNameW(wide, std::size(full_name), full_name, nullptr);
  // When the path does not fit, the result is the room it would need.
  return length > 0 && length < std::size(full_name) ? full_name : nullptr;
}

// A file marked read-only is refused here as well as by the open: an open
// for writing can override the mark (Wine run as root does).
bool usable(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                         FILE_ATTRIBUTE_READONLY));
}

// What a failed look at a name, or open of it, met.
int refusal_of_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return not_opened::absent;
    case ERROR_SHARING_VIOLATION:
      return not_opened::refused;
    default:
      return not_opened::unusable;
  }
}

HANDLE handle_of(int f) { return reinterpret_cast<HANDLE>(_get_osfhandle(f)); }

// The existing file that a typed name leads to now, opened for access, not
// inherited, sharing reading, writing and deletion with every other
// program, so that a game may write, delete or rename away the save while a
// run has it open. Never created or truncated; INVALID_HANDLE_VALUE, with
// refusal saying what was met (one of not_opened's answers), when it is
// not a file that the tools may write. info is what the system says of it.
HANDLE open_usable(const char* name, DWORD access,
                   BY_HANDLE_FILE_INFORMATION& info, int& refusal) {
  refusal = not_opened::unusable;
  const wchar_t* wide = to_wide(name);
  const wchar_t* full = wide == nullptr ? nullptr : full_path_of(wide);
  // A device is never opened, not even to be looked at.
  if (full == nullptr || names_a_device(full)) return INVALID_HANDLE_VALUE;
  const DWORD attributes = GetFileAttributesW(full);
  if (!usable(attributes)) {
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      refusal = refusal_of_last_error();
    }
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file = CreateFileW(
      full, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    refusal = refusal_of_last_error();
    return file;
  }
  // Checked again on what was opened, should a device or a pipe answer to
  // a name that the check above took for a file.
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file, &info) ||
      !usable(info.dwFileAttributes)) {
    CloseHandle(file);  // nothing was read or written: the outcome is the same
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

OVERLAPPED lock_offset() {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(CPG_LOCK_BYTE & 0xffffffff);
  at.OffsetHigh = static_cast<DWORD>(CPG_LOCK_BYTE >> 32);
  return at;
}

// Tries the lock byte once, without waiting; false with the system's error.
bool lock_byte(HANDLE file) {
  OVERLAPPED at = lock_offset();
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                    0, 1, 0, &at) != 0;
}

// Without a lock this fails, which changes nothing.
void unlock_byte(HANDLE file) {
  OVERLAPPED at = lock_offset();
  UnlockFileEx(file, 0, 1, 0, &at);
}

// A function of a DLL that every process has loaded, looked up at run time:
// nullptr where this Windows has none.
template <typename Function>
Function* look_up(const char* dll, const char* name) {
  const HMODULE module = GetModuleHandleA(dll);
  const FARPROC found =
      module == nullptr ? nullptr : GetProcAddress(module, name);
  // Through the type that matches any function, as GetProcAddress's users
  // must.
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found));
}

// Whether the open file is marked for deletion: a program deleted it while
// a handle was open, so its name goes, and the file with it, once the last
// handle closes; under Wine the name still opens the file until then. Asked
// with GetFileInformationByHandleEx on Windows Vista and later, and on XP
// through ntdll's NtQueryInformationFile (the same answer, one layer down),
// both found at run time so that the tools still start on XP. A question
// that neither answers finds no mark.
bool marked_for_deletion(HANDLE file) {
  FILE_STANDARD_INFORMATION standard{};
  using ByHandle = BOOL WINAPI(HANDLE, int, void*, DWORD);
  constexpr int file_standard_info = 1;  // FILE_INFO_BY_HANDLE_CLASS
  if (auto* const by_handle =
          look_up<ByHandle>("kernel32.dll", "GetFileInformationByHandleEx")) {
    return by_handle(file, file_standard_info, &standard, sizeof standard) &&
           standard.DeletePending;
  }
  using Query = decltype(NtQueryInformationFile);
  if (auto* const query =
          look_up<Query>("ntdll.dll", "NtQueryInformationFile")) {
    IO_STATUS_BLOCK status;
    return query(file, &status, &standard, sizeof standard,
                 FileStandardInformation) >= 0 &&
           standard.DeletePending;
  }
  return false;
}

// The CRT calls take an unsigned int count.
unsigned int clamped(std::size_t count) {
  return static_cast<unsigned int>(std::min<std::size_t>(count, INT_MAX));
}

class Win32Files final : public FileAccess {
 public:
  // No file leases here.
  int open_existing(const char* name, Waiting&) override {
    BY_HANDLE_FILE_INFORMATION info;
    int refusal;
    const HANDLE file =
        open_usable(name, GENERIC_READ | GENERIC_WRITE, info, refusal);
    if (file == INVALID_HANDLE_VALUE) return refusal;
    // Binary, since _O_TEXT is not given: bytes pass unchanged.
    const int f = _open_osfhandle(reinterpret_cast<intptr_t>(file),
                                  _O_BINARY | _O_NOINHERIT);
    if (f != -1) return f;
    CloseHandle(file);  // nothing was read or written
    return not_opened::unusable;
  }

  // One byte-range lock on the lock byte, tried without waiting. While
  // another run holds it, this run holds no handle to the save: an open
  // file keeps its name taken on Windows, stops a new file from being
  // renamed over it and meets share modes, which would fail a game's saves
  // for the whole wait. So the run lets go at once, and the patch run
  // decides when to try again.
  Lock lock(int f, Waiting&) override {
    if (lock_byte(handle_of(f))) return Lock::taken;
    if (GetLastError() != ERROR_LOCK_VIOLATION) return Lock::refused;
    _close(f);  // nothing was read or written: the outcome is the same
    return Lock::busy;
  }

  // The same file is the same volume and the same file index, and not one
  // marked for deletion. Under Wine the volume serial number is 0 on every
  // drive that maps a Unix folder, and the index is the inode number, which
  // another file system mounted in the folder's place can repeat; so there
  // a file that answers to both is also asked for the lock byte, which this
  // run holds on the open file: a file whose byte is free is another file.
  // A real volume's serial number tells its files apart without that.
  NameLeads where_name_leads(const char* name, int f) override {
    const HANDLE open_file = handle_of(f);
    BY_HANDLE_FILE_INFORMATION named, opened;
    if (marked_for_deletion(open_file) ||
        !GetFileInformationByHandle(open_file, &opened)) {
      return NameLeads::nowhere;
    }
    // Read access, which a lock needs.
    int refusal;
    const HANDLE file = open_usable(name, GENERIC_READ, named, refusal);
    if (file == INVALID_HANDLE_VALUE) return NameLeads::nowhere;
    bool same = named.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
                named.nFileIndexHigh == opened.nFileIndexHigh &&
                named.nFileIndexLow == opened.nFileIndexLow;
    if (same && named.dwVolumeSerialNumber == 0 && lock_byte(file)) {
      unlock_byte(file);
      same = false;
    }
    CloseHandle(file);  // only looked at: the outcome is the same
    return same ? NameLeads::to_open_file : NameLeads::to_another_file;
  }

  std::int64_t size(int f) override { return _filelengthi64(f); }

  bool seek_start(int f) override { return _lseeki64(f, 0, SEEK_SET) == 0; }

  std::ptrdiff_t read(int f, void* buf, std::size_t count) override {
    return _read(f, buf, clamped(count));
  }

  std::ptrdiff_t write(int f, const void* buf, std::size_t count) override {
    return _write(f, buf, clamped(count));
  }

  bool flush(int f) override { return FlushFileBuffers(handle_of(f)) != 0; }

  bool close(int f) override {
    // The system frees the locks of a closed file in its own time; freed
    // here, the next run does not wait for that.
    unlock_byte(handle_of(f));
    return _close(f) == 0;
  }
};

// Sleep is a wait of the system, not a busy loop.
class Win32Clock final : public Clock {
 public:
  std::int64_t milliseconds() override {
    LARGE_INTEGER now, per_second;
    // Neither fails on Windows XP and later.
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&per_second);
    return now.QuadPart / (per_second.QuadPart / 1000);
  }
  void pause(std::uint32_t milliseconds) override { Sleep(milliseconds); }
  std::uint32_t seed() override {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return GetCurrentProcessId() * 2654435761U ^
           static_cast<std::uint32_t>(now.QuadPart);
  }
};

bool is_console(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

// Goes on after short writes. An error ends it: there is nowhere left to
// report a broken console.
template <typename Unit, typename Write>
void write_all(const Unit* data, DWORD count, Write write) {
  while (count > 0) {
    DWORD put = 0;
    if (!write(data, count, &put) || put == 0) return;
    data += put;
    count -= put;
  }
}

// Standard input and output in binary: the line ends are written here, and
// the shared core reads the text conventions from the raw bytes.
class Win32Console final : public Console {
 public:
  Win32Console()
      : in_(GetStdHandle(STD_INPUT_HANDLE)),
        out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        stdin_redirected_(!is_console(in_)),
        stdout_redirected_(!is_console(out_)),
        input_path_(input_text_path(!stdin_redirected_)),
        output_path_(text_path(!stdout_redirected_, GetConsoleOutputCP())) {}

  // The Shift_JIS bytes, converted below where the console needs UTF-16.
  void write(const Text& text) override { write_sjis(text.sjis); }

  // Each call goes straight to the handle, unbuffered, so the banner is on
  // the screen before the tool waits for input.
  void write_sjis(std::string_view sjis) {
    char piece[256];
    std::size_t used = 0;
    for (std::size_t i = 0; i < sjis.size(); ++i) {
      // Room for one more character of two bytes, so that a piece holds
      // whole characters only and converts on its own.
      if (used + 2 > sizeof piece) {
        put(piece, used);
        used = 0;
      }
      if (sjis[i] == '\n') {
        piece[used++] = '\r';
      } else if (IsDBCSLeadByteEx(shift_jis_code_page,
                                  static_cast<BYTE>(sjis[i])) &&
                 i + 1 < sjis.size()) {
        piece[used++] = sjis[i++];
      }
      piece[used++] = sjis[i];
    }
    put(piece, used);
  }

  int read_byte() override {
    if (next_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*next_++);
  }

  bool stdin_redirected() const { return stdin_redirected_; }
  bool stdout_redirected() const { return stdout_redirected_; }

  void wait_for_key() {
    write_sjis(press_any_key);
    // Only a key pressed from now on counts; should the flush fail, a key
    // pressed earlier ends the wait, which is harmless.
    FlushConsoleInputBuffer(in_);
    INPUT_RECORD record;
    DWORD got = 0;
    while (ReadConsoleInputW(in_, &record, 1, &got) && got == 1) {
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
        return;
      }
    }
  }

 private:
  void put(const char* bytes, std::size_t count) {
    if (output_path_ == TextPath::bytes) {
      write_all(bytes, static_cast<DWORD>(count),
                [this](const char* data, DWORD n, DWORD* put) {
                  return WriteFile(out_, data, n, put, nullptr);
                });
      return;
    }
    wchar_t wide[256];
    const int length =
        MultiByteToWideChar(shift_jis_code_page, 0, bytes,
                            static_cast<int>(count), wide, std::size(wide));
    write_all(wide, static_cast<DWORD>(length),
              [this](const wchar_t* data, DWORD n, DWORD* put) {
                return WriteConsoleW(out_, data, n, put, nullptr);
              });
  }

  bool refill() {
    DWORD got = 0;
    if (input_path_ == TextPath::bytes) {
      // At the end of a pipe ReadFile fails with ERROR_BROKEN_PIPE.
      if (!ReadFile(in_, buffer_, sizeof buffer_, &got, nullptr)) return false;
    } else {
      wchar_t wide[sizeof buffer_ / 2];
      if (!ReadConsoleW(in_, wide, std::size(wide), &got, nullptr)) {
        return false;
      }
      // WC_NO_BEST_FIT_CHARS: a character that Shift_JIS lacks is reported,
      // not turned into a look-alike.
      got = static_cast<DWORD>(shift_jis_from_console(
          wide, got, buffer_, [](wchar_t unit, char* bytes) {
            BOOL used_default = FALSE;
            const int length =
                WideCharToMultiByte(shift_jis_code_page, WC_NO_BEST_FIT_CHARS,
                                    &unit, 1, bytes, 2, nullptr, &used_default);
            return UnitConversion{length, used_default != FALSE};
          }));
    }
    if (got == 0) return false;
    next_ = buffer_;
    end_ = buffer_ + got;
    return true;
  }

  HANDLE in_;
  HANDLE out_;
  bool stdin_redirected_;
  bool stdout_redirected_;
  TextPath input_path_;
  TextPath output_path_;
  char buffer_[512];
  char* next_ = buffer_;
  char* end_ = buffer_;
};

// Objects of the namespace, made before main, not function-local statics:
// the guard that such a static needs links in the C++ runtime's thread
// support, which in newer mingw-w64 releases calls functions that Windows XP
// lacks.
Win32Files files;
Win32Console console;
Win32Clock run_clock;

}  // namespace

FileAccess& system_files() { return files; }

Clock& system_clock() { return run_clock; }

Console& system_console() { return console; }

void pause_before_window_closes() {
  // The count of processes on this console, 0 when there is none.
  DWORD processes[2];
  if (wait_for_key_at_exit(
          GetConsoleProcessList(processes, std::size(processes)),
          console.stdin_redirected(), console.stdout_redirected())) {
    console.wait_for_key();
  }
}

}  // namespace cpg
