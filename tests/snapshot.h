// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Every file below a folder with a short stand-in for its bytes, so that a
// test sees what a run changed and a failure prints legibly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tool_runner.h"

// A short stand-in for a file's bytes, so that a failure prints legibly.
inline std::string digest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
}

// Every name below the folder with its contents, to show what changed.
inline std::map<std::string, std::string> snapshot(
    const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name =
        std::filesystem::relative(entry.path(), folder).string();
    found[name] = entry.is_regular_file() ? digest(e2e::read_file(entry.path()))
                                          : "(not a file)";
  }
  return found;
}
