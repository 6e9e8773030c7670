// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A save that cannot be patched is refused with its message, and every file
// is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "random_bytes.h"
#include "snapshot.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;
struct RefusalCase {
  const char* label;
  std::string input;
  void (*prepare)(const e2e::ScratchFolder&);
  cpg::Text message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, LeaveEveryFileAsItWas) {
  const RefusalCase& refusal = GetParam();
  const Tool tool = e2e::tool_under_test();
  e2e::ScratchFolder folder;
  e2e::write_file(folder / "OTHER.CPG", random_bytes(cpg::image_size, 9));
  refusal.prepare(folder);
  const auto before = snapshot(folder.path());

  const auto result = e2e::run(tool, folder.path(), refusal.input);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.output, e2e::dialogue(tool, {refusal.message}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(snapshot(folder.path()), before);
}

void nothing(const e2e::ScratchFolder&) {}

void read_only(const e2e::ScratchFolder& folder) {
  e2e::write_file(folder / "SAVE1.CPG", random_bytes(cpg::image_size, 1));
  fs::permissions(folder / "SAVE1.CPG", fs::perms::owner_read |
                                            fs::perms::group_read |
                                            fs::perms::others_read);
}

void directory(const e2e::ScratchFolder& folder) {
  fs::create_directory(folder / "SAVE1.CPG");
}

void fifo(const e2e::ScratchFolder& folder) {
  ASSERT_EQ(mkfifo((folder / "SAVE1.CPG").c_str(), 0666), 0);
}

template <std::size_t length>
void sized(const e2e::ScratchFolder& folder) {
  e2e::write_file(folder / "SAVE1.CPG", random_bytes(length, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"NoSuchFile", "SAVE1\n", nothing, cpg::texts::not_found},
        RefusalCase{"EmptyInput", "", nothing, cpg::texts::not_found},
        RefusalCase{"OnlyWhitespace", " \t\r\n", nothing,
                    cpg::texts::not_found},
        RefusalCase{"ReadOnlyFile", "SAVE1\n", read_only,
                    cpg::texts::not_found},
        RefusalCase{"Directory", "SAVE1\n", directory, cpg::texts::not_found},
        RefusalCase{"Fifo", "SAVE1\n", fifo, cpg::texts::not_found},
        // On Windows NUL.CPG names the null device and COM1.CPG a serial
        // port, neither of which is opened; elsewhere they are files that do
        // not exist.
        RefusalCase{"DeviceName", "NUL\n", nothing, cpg::texts::not_found},
        RefusalCase{"SerialPortName", "COM1\n", nothing, cpg::texts::not_found},
        RefusalCase{"NameTooLongForTheSystem", std::string(300, 'N') + "\n",
                    nothing, cpg::texts::not_found},
        RefusalCase{"TokenOverTheCap", std::string(100000, 'N'), nothing,
                    cpg::texts::not_found},
        RefusalCase{"EmptyFile", "SAVE1\n", sized<0>, cpg::texts::wrong_size},
        RefusalCase{"OneByteShort", "SAVE1\n", sized<cpg::image_size - 1>,
                    cpg::texts::wrong_size}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
