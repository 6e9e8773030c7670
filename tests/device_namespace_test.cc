// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "device_namespace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Full paths as Windows resolves typed names: the devices come out in the
// device namespace, and everything else is a drive or network path.
TEST(NamesADevice, OnlyTheDeviceNamespace) {
  struct Case {
    std::wstring_view full_path;
    bool expected;
  };
  for (const Case& c : {
           Case{L"\\\\.\\NUL", true},  // from NUL.CPG
           Case{L"\\\\.\\COM1", true},
           Case{L"\\\\.\\LPT1", true},
           Case{L"\\\\.\\CONIN$", true},
           Case{L"\\\\.\\pipe\\x.CPG", true},
           Case{L"\\\\?\\pipe\\x.CPG", true},
           Case{L"\\\\?\\C:\\saves\\SAVE1.CPG", true},
           Case{L"\\\\.\\C:\\saves\\SAVE1.CPG", true},
           Case{L"\\??\\pipe\\x.CPG", true},
           Case{L"C:\\saves\\SAVE1.CPG", false},
           Case{L"C:\\saves\\COM1X.CPG", false},
           Case{L"C:\\??\\pipe\\x.CPG", false},  // no device: an invalid name
           Case{L"\\\\server\\share\\SAVE1.CPG", false},
           Case{L"\\\\..CPG", false},  // a server named ..CPG
           Case{L"", false},
       }) {
    EXPECT_EQ(cpg::names_a_device(c.full_path), c.expected)
        << testing::PrintToString(std::wstring(c.full_path));
  }
}

}  // namespace
