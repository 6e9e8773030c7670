// The Linux tools of a static build: one binary that needs nothing from the
// system it runs on. The build tells the suite through CPG_STATIC_TOOLS that
// its tools are meant to be static; the sanitizer build's are not.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;

bool static_build() { return std::getenv("CPG_STATIC_TOOLS") != nullptr; }

// A header of type T at offset in the file's bytes; zero where it would lie
// past the end.
template <typename T>
T header_at(const std::string& file, std::size_t offset) {
  T header{};
  if (offset <= file.size() && sizeof header <= file.size() - offset) {
    std::memcpy(&header, file.data() + offset, sizeof header);
  } else {
    ADD_FAILURE() << "header at " << offset << " lies past the file's end";
  }
  return header;
}

TEST(StaticTools, AreStaticPieWithNoInterpreterOrSharedLibrary) {
  if (!static_build()) GTEST_SKIP() << "this build links the tools dynamically";
  for (Tool tool : {Tool::rewrite, Tool::forbidden}) {
    const fs::path path = e2e::tool_path(tool);
    const std::string file = e2e::read_file(path);
    const auto elf = header_at<Elf64_Ehdr>(file, 0);
    ASSERT_EQ(std::memcmp(elf.e_ident, ELFMAG, SELFMAG), 0) << path;
    ASSERT_EQ(elf.e_ident[EI_CLASS], ELFCLASS64) << path;
    // ET_DYN without an interpreter: position-independent, so its addresses
    // are randomised, and relocated by its own start-up code.
    EXPECT_EQ(elf.e_type, ET_DYN) << path;
    bool has_dynamic = false;
    for (std::size_t i = 0; i < elf.e_phnum; ++i) {
      const auto segment =
          header_at<Elf64_Phdr>(file, elf.e_phoff + i * elf.e_phentsize);
      EXPECT_NE(segment.p_type, PT_INTERP) << path << " asks for a loader";
      if (segment.p_type != PT_DYNAMIC) continue;
      has_dynamic = true;
      for (std::size_t at = segment.p_offset;; at += sizeof(Elf64_Dyn)) {
        const auto entry = header_at<Elf64_Dyn>(file, at);
        if (entry.d_tag == DT_NULL) break;  // also past the file's end
        EXPECT_NE(entry.d_tag, DT_NEEDED) << path << " needs a shared library";
      }
    }
    // The table its start-up code relocates it by.
    EXPECT_TRUE(has_dynamic) << path;
  }
}

// A scratch folder holding only the tool and a save becomes the root of the
// run: there is no loader, no library, no locale and no converter module to
// find, as on a system where nothing is installed. An emulator in front of
// the tool, being static too, is copied in where the prefix names it.
TEST(StaticTools, PatchTheSaveInAnEmptyRoot) {
  if (!static_build()) GTEST_SKIP() << "this build links the tools dynamically";
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to chroot into a scratch folder; run the "
                    "suite as root to check the tools in an empty root";
  }
  for (Tool tool : {Tool::rewrite, Tool::forbidden}) {
    e2e::ScratchFolder root;
    const fs::path built = e2e::tool_path(tool);
    fs::copy_file(built, root.path() / built.filename());
    if (!e2e::native()) {
      const fs::path emulator = e2e::prefix_program();
      ASSERT_TRUE(emulator.is_absolute())
          << "name the emulator by its absolute path to copy it into the root";
      fs::create_directories(root /
                             emulator.relative_path().parent_path().string());
      fs::copy_file(emulator, root / emulator.relative_path().string());
    }
    const std::string before = random_bytes(cpg::image_size, 21);
    e2e::write_file(root / "SAVE1.CPG", before);

    const auto result =
        e2e::run(tool, root.path(), "SAVE1\n",
                 {.file_size_limit = 0, .wrapper = {}, .own_root = true});
    EXPECT_EQ(result.output, e2e::dialogue(tool, cpg::texts::done));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(e2e::read_file(root / "SAVE1.CPG"),
                           patched(e2e::profile(tool), before)));
  }
}

}  // namespace
