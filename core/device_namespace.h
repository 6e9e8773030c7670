// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Which full path names lead to a device rather than a file on disk, as a
// plain function so that it is tested on every platform.
#pragma once

#include <string_view>

namespace cpg {

// Whether a full path, as Windows resolves a typed name, is in the device
// namespace, where a serial or printer port may act on the open alone and a
// pipe connects to its server. Windows resolves NUL.CPG, COM1.CPG and
// saves\LPT1.CPG to \\.\NUL, \\.\COM1 and \\.\LPT1; a pipe is \\.\pipe\x or
// \\?\pipe\x; \??\ is the same namespace as the system spells it. A file on
// disk named that way (\\?\C:\SAVE1.CPG) is refused with the rest: a plain
// path names it.
constexpr bool names_a_device(std::wstring_view full_path) {
  return full_path.starts_with(L"\\\\.\\") ||
         full_path.starts_with(L"\\\\?\\") || full_path.starts_with(L"\\??\\");
}

}  // namespace cpg
