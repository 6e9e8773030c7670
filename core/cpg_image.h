// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The in-memory copy of a .CPG save and the entry table inside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// The open save as load and save see it: the tools' file on the disk, or
// the page's save in memory. Never destroyed through it.
class OpenSave {
 public:
  // Length of the save in bytes, or -1 on error.
  virtual std::int64_t size() = 0;
  virtual bool seek_start() = 0;
  // Bytes transferred (0 at end of file for read), or -1 on error.
  virtual std::ptrdiff_t read(void* buf, std::size_t count) = 0;
  virtual std::ptrdiff_t write(const void* buf, std::size_t count) = 0;

 protected:
  ~OpenSave() = default;
};

enum class LoadResult { ok, wrong_size, read_failed };

// Fills dat from offset 0 of file. A save shorter than the image is not a
// save of this kind and is refused before anything is read.
LoadResult load(OpenSave& file, Image& dat);

// Writes all of dat over offset 0 of file, going on after short writes.
// Bytes of a longer save past the image are left as they are. False on any
// error.
bool save(OpenSave& file, const Image& dat);

// How a run of either tool ends: done, or what stopped it. Each has its one
// message.
enum class Result { done, not_found, wrong_size, read_failed, write_failed };

// The patch of an open save: the load into dat, the tool's patch set on it
// and the save. Nothing is written unless the load succeeded.
Result load_patch_save(OpenSave& file, void (*patch_set)(Image& dat),
                       Image& dat);

}  // namespace cpg
