// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The page's WebAssembly module: the tools' own load, patch sets and save,
// run on a save that the page holds in memory, and the texts the page shows.
// No C or C++ library is linked: the module imports nothing.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "cpg_image.h"
#include "forbidden.h"
#include "rewrite.h"
#include "texts.h"

namespace {

// Process-wide and zero at start, as in the tools: the image, and the first
// bytes of the save (as many as the image holds), which the page copies in.
// A save longer than the image keeps the rest of its bytes in the page,
// which writes them back as they were: the tools' save writes over the
// image's bytes only.
cpg::Image dat;
cpg::Image save_start;

// The save as the page read it: its length and save_start. Never destroyed
// through its base, as the tools' own open file.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class SaveInMemory final : public cpg::OpenSave {
 public:
  // A negative length stands for a save the page could not read.
  void reset(std::int64_t length) {
    length_ = length;
    position_ = 0;
  }
  std::int64_t size() override { return length_; }
  bool seek_start() override {
    position_ = 0;
    return true;
  }
  std::ptrdiff_t read(void* buf, std::size_t count) override {
    const std::size_t held = length_ < cpg::image_size
                                 ? static_cast<std::size_t>(length_)
                                 : save_start.size();
    return transfer(buf, save_start.data() + position_, count, held);
  }
  std::ptrdiff_t write(const void* buf, std::size_t count) override {
    return transfer(save_start.data() + position_, buf, count,
                    save_start.size());
  }

 private:
  // Moves up to count bytes at the position, which stays below end.
  std::ptrdiff_t transfer(void* to, const void* from, std::size_t count,
                          std::size_t end) {
    const std::size_t n = count < end - position_ ? count : end - position_;
    __builtin_memcpy(to, from, n);
    position_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  std::int64_t length_ = 0;
  std::size_t position_ = 0;
};

SaveInMemory save_in_memory;

// The tools' patch sets and the page's texts, in UTF-8 only: the module
// holds no Shift_JIS copy of a text, which the page never shows.
constexpr void (*patch_sets[])(cpg::Image&) = {rewrite::profile.patch_set,
                                               forbidden::profile.patch_set};

// The texts of the page, numbered as the page's script numbers them: the
// tools' titles in the order of patch_sets, then the by-line and the result
// messages in the order of Result.
constexpr std::string_view texts[] = {
    rewrite::profile.title.utf8,  forbidden::profile.title.utf8,
    cpg::texts::by_line.utf8,     cpg::texts::done.utf8,
    cpg::texts::not_found.utf8,   cpg::texts::wrong_size.utf8,
    cpg::texts::read_failed.utf8, cpg::texts::write_failed.utf8,
};

// The page's number for a result: that of its message in texts, after the
// titles and the by-line.
constexpr int page_number(cpg::Result result) {
  return static_cast<int>(std::size(patch_sets)) + 1 + static_cast<int>(result);
}

}  // namespace

extern "C" {

// Where the page puts the first bytes of a save, and how many fit.
__attribute__((export_name("save_bytes"))) std::uint8_t* save_bytes() {
  return save_start.data();
}
__attribute__((export_name("image_size"))) std::int32_t image_size() {
  return cpg::image_size;
}

// Runs tool (its index in patch_sets) on the save held in memory, of the length
// given (negative: unreadable): the load, the patch set and the save over the
// image, as the tools run them. Answers the number of the result message;
// after done, save_bytes() holds the bytes to write over the save's first
// ones.
__attribute__((export_name("patch"))) int patch(int tool, std::int64_t length) {
  if (tool < 0 || tool >= static_cast<int>(std::size(patch_sets))) {
    return page_number(cpg::Result::not_found);
  }
  save_in_memory.reset(length);
  return page_number(
      cpg::load_patch_save(save_in_memory, patch_sets[tool], dat));
}

// Text number i in UTF-8: where it starts and how many bytes it has.
__attribute__((export_name("text"))) const char* text(int i) {
  return texts[i].data();
}
__attribute__((export_name("text_size"))) std::size_t text_size(int i) {
  return texts[i].size();
}
}
