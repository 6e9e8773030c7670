// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The page's WebAssembly module: the tools' own load, patch sets and save,
// run on a save that the page holds in memory, and the texts the page shows.
// No C or C++ library is linked: the module imports nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "cpg_image.h"
#include "patch_run.h"
#include "texts.h"
#include "tool_table.h"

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

// The tools' patch sets, in the order of the build's table: apart from it,
// so that no other field of it (its Shift_JIS titles) is in the module.
constexpr auto patch_sets = [] {
  std::array<void (*)(cpg::Image&), std::size(cpg::tool_table)> sets{};
  std::size_t i = 0;
  for (const cpg::ToolEntry& tool : cpg::tool_table) {
    sets[i++] = tool.profile.patch_set;
  }
  return sets;
}();

// The page's texts, in UTF-8 only (the module holds no Shift_JIS copy of a
// text, which the page never shows), in the order that the page numbers
// them: first the names of patch()'s results, between spaces, in the order
// of cpg::Result; then each result's message at its number; the by-line;
// then each tool's title, name and English line, in the order of patch_sets.
constexpr std::string_view result_names =
    "done not_found wrong_size read_failed write_failed";
constexpr int result_count = 1 + static_cast<int>(cpg::Result::write_failed);
// A result added to cpg::Result, after write_failed, needs its name here.
static_assert(result_names.ends_with("write_failed") && [] {
  int names = 1;
  for (const char c : result_names) names += c == ' ';
  return names;
}() == result_count);
// The page's number for a result: that of its message in the texts.
constexpr int page_number(cpg::Result result) {
  return 1 + static_cast<int>(result);
}
// A text without the console's spaces and line ends around it (the
// ideographic space of the by-line among them), which the page does not
// show: the module is smaller without them.
constexpr std::string_view trimmed(std::string_view text) {
  constexpr std::string_view ideographic_space = "\u3000";
  for (bool cut = true; cut;) {
    cut = false;
    if (text.starts_with(ideographic_space)) {
      text.remove_prefix(ideographic_space.size());
      cut = true;
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) {
      text.remove_prefix(1);
      cut = true;
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}
// Calls visit with each text in turn, trimmed.
constexpr void each_text(auto visit) {
  visit(result_names);
  for (int result = 0; result < result_count; ++result) {
    visit(trimmed(cpg::message(static_cast<cpg::Result>(result)).utf8));
  }
  visit(trimmed(cpg::texts::by_line.utf8));
  for (const cpg::ToolEntry& tool : cpg::tool_table) {
    visit(trimmed(tool.profile.title.utf8));
    visit(tool.name);
    visit(tool.summary);
  }
}
// All the texts in one run of bytes, each ended by a zero byte: one export
// and no table of where each starts.
constexpr std::size_t all_texts_size = [] {
  std::size_t size = 0;
  each_text([&](std::string_view text) { size += text.size() + 1; });
  return size;
}();
constexpr auto all_texts = [] {
  std::array<char, all_texts_size> all{};
  std::size_t at = 0;
  each_text([&](std::string_view text) {
    for (const char c : text) all[at++] = c;
    all[at++] = '\0';
  });
  return all;
}();

}  // namespace

extern "C" {

// How many tools patch() runs.
__attribute__((export_name("tool_count"))) int tool_count() {
  return static_cast<int>(std::size(patch_sets));
}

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

// The texts in UTF-8, where they start and how many bytes they have.
__attribute__((export_name("texts"))) const char* texts() {
  return all_texts.data();
}
__attribute__((export_name("texts_size"))) std::size_t texts_size() {
  return all_texts_size;
}
}
