// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The in-memory copy of a .CPG save and the entry table inside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "file_access.h"

namespace cpg {

// The whole extent of the file that the tools know: image length, the byte
// count of the read and of the write, and the bound of every entry loop.
inline constexpr std::int32_t image_size = 117713;         // 0x1CBD1
inline constexpr std::int32_t entry_table_start = 114372;  // 0x1BEC4
inline constexpr std::int32_t entry_size = 56;             // 0x38
// Entries 0 to 58 lie whole in the image; entry 59 holds only its first 37
// bytes.
inline constexpr std::int32_t entry_count = 60;

using Image = std::array<std::uint8_t, image_size>;

// File offset of field +n of entry k.
constexpr std::int32_t field_offset(std::int32_t k, std::int32_t n) {
  return entry_table_start + entry_size * k + n;
}

// Stores value at first, first + 56, ... while the offset stays below the
// image size: with first inside entry 0 that is one field of every entry.
void stride_patch(Image& dat, std::int32_t first, std::uint8_t value);

enum class LoadResult { ok, wrong_size, read_failed };

// Fills dat from offset 0 of the open file f. A file shorter than the image
// is not a save of this kind and is refused before anything is read.
LoadResult load(FileAccess& files, int f, Image& dat);

// Writes all of dat over offset 0 of f, going on after short writes. Bytes
// of a longer file past the image are left as they are. False on any error.
bool save(FileAccess& files, int f, const Image& dat);

}  // namespace cpg
