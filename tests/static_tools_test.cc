// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The Linux tools of a static build: one binary that needs nothing from the
// system it runs on, hardened. The target's description says that its tools
// are static-pie, and which static libraries hold the project's own
// objects; the sanitizer build's tools are neither. Both targets, x86-64 and
// aarch64, are 64-bit ELF.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "patched.h"
#include "random_bytes.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;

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

// The names that an ELF object uses without defining them.
void add_undefined_symbols(const std::string& object,
                           std::set<std::string>& names) {
  const auto elf = header_at<Elf64_Ehdr>(object, 0);
  for (std::size_t i = 0; i < elf.e_shnum; ++i) {
    const auto table =
        header_at<Elf64_Shdr>(object, elf.e_shoff + i * elf.e_shentsize);
    if (table.sh_type != SHT_SYMTAB) continue;
    const auto strings = header_at<Elf64_Shdr>(
        object, elf.e_shoff + std::size_t{table.sh_link} * elf.e_shentsize);
    for (std::size_t at = table.sh_offset + sizeof(Elf64_Sym);
         at < table.sh_offset + table.sh_size; at += sizeof(Elf64_Sym)) {
      const auto symbol = header_at<Elf64_Sym>(object, at);
      if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0) continue;
      names.insert(object.c_str() + strings.sh_offset + symbol.st_name);
    }
  }
}

// The names that the ELF objects in a static library (an ar archive: a
// magic line, then each member after a 60-byte header that ends with its
// size in decimal at byte 48) use without defining them.
std::set<std::string> undefined_symbols(const fs::path& library) {
  std::set<std::string> names;
  const std::string archive = e2e::read_file(library);
  EXPECT_EQ(archive.substr(0, 8), "!<arch>\n") << library;
  for (std::size_t at = 8; at + 60 <= archive.size();) {
    const std::size_t size = std::stoul(archive.substr(at + 48, 10));
    const std::string member = archive.substr(at + 60, size);
    if (member.starts_with(ELFMAG)) add_undefined_symbols(member, names);
    at += 60 + size + size % 2;  // members start at even offsets
  }
  return names;
}

TEST(StaticTools, AreStaticPieWithNoInterpreterOrSharedLibrary) {
  CPG_REQUIRES(static_elf);
  const Tool tool = e2e::tool_under_test();
  const fs::path path = e2e::target().tool(tool);
  const std::string file = e2e::read_file(path);
  const auto elf = header_at<Elf64_Ehdr>(file, 0);
  ASSERT_EQ(std::memcmp(elf.e_ident, ELFMAG, SELFMAG), 0) << path;
  ASSERT_EQ(elf.e_ident[EI_CLASS], ELFCLASS64) << path;
  // ET_DYN without an interpreter: position-independent, so its addresses
  // are randomised, and relocated by its own start-up code.
  EXPECT_EQ(elf.e_type, ET_DYN) << path;
  bool has_dynamic = false, has_relro = false, binds_now = false;
  bool has_stack = false;
  for (std::size_t i = 0; i < elf.e_phnum; ++i) {
    const auto segment =
        header_at<Elf64_Phdr>(file, elf.e_phoff + i * elf.e_phentsize);
    EXPECT_NE(segment.p_type, PT_INTERP) << path << " asks for a loader";
    // Made read-only once relocated.
    has_relro |= segment.p_type == PT_GNU_RELRO;
    if (segment.p_type == PT_GNU_STACK) {
      has_stack = true;
      EXPECT_EQ(segment.p_flags & PF_X, 0u) << path << " runs its stack";
    }
    if (segment.p_type != PT_DYNAMIC) continue;
    has_dynamic = true;
    for (std::size_t at = segment.p_offset;; at += sizeof(Elf64_Dyn)) {
      const auto entry = header_at<Elf64_Dyn>(file, at);
      if (entry.d_tag == DT_NULL) break;  // also past the file's end
      EXPECT_NE(entry.d_tag, DT_NEEDED) << path << " needs a shared library";
      // All relocations made at start, so that the whole relro part can be
      // made read-only.
      binds_now |=
          (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW)) ||
          (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW));
    }
  }
  // The table its start-up code relocates it by.
  EXPECT_TRUE(has_dynamic) << path;
  EXPECT_TRUE(has_relro) << path << " has no GNU_RELRO segment";
  EXPECT_TRUE(binds_now) << path << " does not bind now";
  // Without this segment the stack may be executable.
  EXPECT_TRUE(has_stack) << path << " has no GNU_STACK segment";
}

// The names that the project's own objects use without defining them: in
// the objects, since the linked tools hold the C library's uses too.
std::set<std::string> used_by_own_code() {
  std::set<std::string> used;
  for (const fs::path& library : e2e::target().project_libraries) {
    used.merge(undefined_symbols(library));
  }
  return used;
}

// The project's own code is compiled with the stack protector: some
// function checks its canary.
TEST(StaticTools, OwnCodeUsesStackProtector) {
  CPG_REQUIRES(static_elf);
  EXPECT_TRUE(used_by_own_code().contains("__stack_chk_fail"));
}

// And, where the build fortifies it, with fortified calls: some call of the
// C library goes through its checking __*_chk form.
TEST(StaticTools, OwnCodeUsesFortifiedCalls) {
  CPG_REQUIRES(static_elf, fortified);
  bool fortified = false;
  for (const std::string& name : used_by_own_code()) {
    fortified |= name != "__stack_chk_fail" && name != "__stack_chk_guard" &&
                 name.starts_with("__") && name.ends_with("_chk");
  }
  EXPECT_TRUE(fortified) << "no call of a __*_chk function";
}

// A scratch folder holding only the tool and a save becomes the root of the
// run: there is no loader, no library, no locale and no converter module to
// find, as on a system where nothing is installed. An emulator in front of
// the tool, being static too, is copied in where the prefix names it.
TEST(StaticTools, PatchTheSaveInAnEmptyRoot) {
  CPG_REQUIRES(static_elf, chroot);
  const Tool tool = e2e::tool_under_test();
  e2e::ScratchFolder root;
  const fs::path built = e2e::target().tool(tool);
  fs::copy_file(built, root.path() / built.filename());
  if (!e2e::target().prefix.empty()) {
    const fs::path emulator = e2e::target().prefix.front();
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
  EXPECT_EQ(result.output, e2e::dialogue(tool, {cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(same_bytes(e2e::read_file(root / "SAVE1.CPG"),
                         patched(e2e::profile(tool), before)));
}

}  // namespace
