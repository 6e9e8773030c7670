// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "cpg_image.h"

namespace cpg {

void stride_patch(Image& dat, std::int32_t first, std::uint8_t value) {
  for (std::int32_t i = first; i < image_size; i += entry_size) {
    dat[static_cast<std::size_t>(i)] = value;
  }
}

LoadResult load(OpenSave& file, Image& dat) {
  const std::int64_t length = file.size();
  if (length < 0) return LoadResult::read_failed;
  if (length < image_size) return LoadResult::wrong_size;
  if (!file.seek_start()) return LoadResult::read_failed;
  std::size_t done = 0;
  while (done < dat.size()) {
    const std::ptrdiff_t got = file.read(dat.data() + done, dat.size() - done);
    // End of file this early means the file shrank under us.
    if (got <= 0) return LoadResult::read_failed;
    done += static_cast<std::size_t>(got);
  }
  return LoadResult::ok;
}

bool save(OpenSave& file, const Image& dat) {
  if (!file.seek_start()) return false;
  std::size_t done = 0;
  while (done < dat.size()) {
    const std::ptrdiff_t put = file.write(dat.data() + done, dat.size() - done);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

Result load_patch_save(OpenSave& file, void (*patch_set)(Image& dat),
                       Image& dat) {
  switch (load(file, dat)) {
    case LoadResult::ok:
      break;
    case LoadResult::wrong_size:
      return Result::wrong_size;
    case LoadResult::read_failed:
      return Result::read_failed;
  }
  patch_set(dat);
  return save(file, dat) ? Result::done : Result::write_failed;
}

}  // namespace cpg
