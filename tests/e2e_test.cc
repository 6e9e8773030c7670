// The built tools, run in scratch folders with bytes on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "forbidden.h"
#include "locked_save.h"
#include "patched.h"
#include "random_bytes.h"
#include "rewrite.h"
#include "same_bytes.h"
#include "texts.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Tool;
using namespace std::string_literals;

using e2e::dialogue;
using e2e::profile;

// A short stand-in for a file's bytes, so that a failure prints legibly.
std::string digest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
}

// Every name below the folder with its contents, to show what changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    found[name] = entry.is_regular_file() ? digest(e2e::read_file(entry.path()))
                                          : "(not a file)";
  }
  return found;
}

struct SuccessCase {
  const char* label;
  Tool tool;
  std::size_t length;
};

void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.label; }

class Success : public testing::TestWithParam<SuccessCase> {};

TEST_P(Success, PatchesTheSaveInPlaceAndSaysSo) {
  const auto [label, tool, length] = GetParam();
  e2e::ScratchFolder folder;
  const std::string before =
      random_bytes(length, static_cast<unsigned>(length));
  e2e::write_file(folder / "SAVE1.CPG", before);

  const auto result = e2e::run(tool, folder.path(), "SAVE1\n");
  EXPECT_EQ(result.output, dialogue(tool, cpg::texts::done));
  EXPECT_EQ(result.status, 0);
  // A longer file keeps its length and its tail past the image.
  EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"),
                         patched(profile(tool), before)));

  // A second run changes nothing more.
  e2e::run(tool, folder.path(), "SAVE1\n");
  EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"),
                         patched(profile(tool), before)));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Success,
    testing::Values(
        SuccessCase{"Rewrite", Tool::rewrite, cpg::image_size},
        SuccessCase{"Forbidden", Tool::forbidden, cpg::image_size},
        SuccessCase{"RewriteLonger", Tool::rewrite, cpg::image_size + 5000},
        SuccessCase{"ForbiddenLonger", Tool::forbidden, cpg::image_size + 1}),
    [](const auto& info) { return std::string(info.param.label); });

struct NameCase {
  const char* label;
  std::string input;
  std::string file;  // the one that must be patched
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, PatchOnlyTheFileTheTokenNames) {
  const NameCase& name = GetParam();
  e2e::ScratchFolder folder;
  fs::create_directory(folder / "saves");
  // Decoys that a wrong reading of the input would hit.
  const std::vector<std::string> decoys = {"SAVE2.CPG", "SAVE.CPG", "SAVE1.cpg",
                                           "VE1.CPG", "saves/SLOT_1.CPG"};
  for (std::size_t i = 0; i < decoys.size(); ++i) {
    e2e::write_file(
        folder / decoys[i],
        random_bytes(cpg::image_size, static_cast<unsigned>(100 + i)));
  }
  const std::string before = random_bytes(cpg::image_size, 7);
  const std::string file = e2e::disk_name(name.file);
  e2e::write_file(folder / file, before);
  const auto untouched = snapshot(folder.path());

  const auto result = e2e::run(Tool::rewrite, folder.path(), name.input);
  EXPECT_EQ(result.output, dialogue(Tool::rewrite, cpg::texts::done));
  EXPECT_EQ(result.status, 0);
  auto expected = untouched;
  expected[file] = digest(patched(rewrite::profile, before));
  EXPECT_EQ(snapshot(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Names,
    testing::Values(
        NameCase{"SpacesAround", "  SAVE1  \n", "SAVE1.CPG"},
        NameCase{"FirstTokenOnly", "SAVE1 SAVE2\n", "SAVE1.CPG"},
        NameCase{"CaseKept", "save1\n", "save1.CPG"},
        NameCase{"EightBytes", "ABCDEFGH\n", "ABCDEFGH.CPG"},
        NameCase{"TabAndCrLf", "\tSAVE1\r\n", "SAVE1.CPG"},
        NameCase{"ExtensionTyped", "SAVE.CPG\n", "SAVE.CPG.CPG"},
        NameCase{"CtrlZEndsInput", "SA\x1aVE1\n", "SA.CPG"},
        NameCase{"ZeroByteEndsName", "SA\0VE1\n"s, "SA.CPG"},
        NameCase{"IdeographicSpaceKept", "\x81@SAVE1\n", "\x81@SAVE1.CPG"},
        NameCase{"ShiftJisName", "\x83Z\x81[\x83u\n", "\x83Z\x81[\x83u.CPG"},
        // The second byte of this character is 0x5C, a backslash byte, which
        // a byte-wise reading would take for a folder separator on Windows.
        NameCase{"TrailByteOfBackslash", "\x83\\1\n", "\x83\\1.CPG"},
        NameCase{"LongerThanEightBytes", "SLOT_10_BACKUP\n",
                 "SLOT_10_BACKUP.CPG"},
        NameCase{"DirectoryPart", "saves/SLOT_10\n", "saves/SLOT_10.CPG"}),
    [](const auto& info) { return std::string(info.param.label); });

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
  for (Tool tool : {Tool::rewrite, Tool::forbidden}) {
    e2e::ScratchFolder folder;
    e2e::write_file(folder / "OTHER.CPG", random_bytes(cpg::image_size, 9));
    refusal.prepare(folder);
    const auto before = snapshot(folder.path());

    const auto result = e2e::run(tool, folder.path(), refusal.input);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, dialogue(tool, refusal.message));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(snapshot(folder.path()), before);
  }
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

// A save on disk, named through the device namespace, is still refused
// unopened: that namespace also leads to ports and pipes.
TEST(DeviceNamespace, ASaveNamedThroughItIsNeverOpened) {
  if (!e2e::under_wine()) GTEST_SKIP() << "a Windows namespace";
  e2e::ScratchFolder folder;
  const std::string before = random_bytes(cpg::image_size, 4);
  e2e::write_file(folder / "SAVE1.CPG", before);
  // Wine's drive Z: is the Linux root.
  std::string windows_name = "Z:" + (folder / "SAVE1").string();
  std::replace(windows_name.begin(), windows_name.end(), '/', '\\');
  for (const char* prefix : {R"(\\.\)", R"(\\?\)", R"(\??\)"}) {
    for (Tool tool : {Tool::rewrite, Tool::forbidden}) {
      const auto result =
          e2e::run(tool, folder.path(), prefix + windows_name + "\n");
      EXPECT_EQ(result.output, dialogue(tool, cpg::texts::not_found)) << prefix;
      EXPECT_EQ(result.status, 1) << prefix;
      EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"), before))
          << prefix;
    }
  }
}

TEST(WriteFailure, IsReportedAndNeverCalledDone) {
  if (e2e::under_wine()) GTEST_SKIP() << "file size limits are a POSIX feature";
  e2e::ScratchFolder folder;
  const std::string before = random_bytes(cpg::image_size, 3);
  e2e::write_file(folder / "SAVE1.CPG", before);
  // The limit falls between the header bytes and the entry table: the
  // write stops there with EFBIG (the system's default for that would kill
  // the tool without a word).
  constexpr std::size_t limit = 100000;
  const auto result = e2e::run(Tool::rewrite, folder.path(), "SAVE1\n",
                               {.file_size_limit = limit, .wrapper = {}});
  EXPECT_EQ(result.output, dialogue(Tool::rewrite, cpg::texts::write_failed));
  EXPECT_EQ(result.status, 1);
  const std::string written =
      patched(rewrite::profile, before).substr(0, limit) + before.substr(limit);
  EXPECT_TRUE(same_bytes(e2e::read_file(folder / "SAVE1.CPG"), written));
}

// An ext4 file system whose device runs out of room while the file system
// itself still has plenty: a sparse image on a small tmpfs that fill() then
// fills. A write into blocks the file system has already reserved goes to
// the cache and succeeds; writing the cache back to the device, which a
// flush waits for, fails. Set up in the folder, all undone by the
// destructor; missing() says what this machine lacks for it.
class FullDevice {
 public:
  explicit FullDevice(const fs::path& folder)
      : store_(folder / "store"), disk_(folder / "disk") {
    missing_ = set_up();
  }

  ~FullDevice() {
    // Room again, so that the unmount can write what it still has to.
    unlink((store_ / "fill").c_str());
    if (disk_mounted_) detach(disk_);
    if (store_mounted_) detach(store_);
  }

  FullDevice(const FullDevice&) = delete;
  FullDevice& operator=(const FullDevice&) = delete;

  const std::string& missing() const { return missing_; }
  const fs::path& disk() const { return disk_; }

  // Takes the device's last byte of room.
  bool fill() const {
    const int fd =
        open((store_ / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd == -1) return false;
    static const char zeros[1 << 16] = {};
    while (write(fd, zeros, sizeof zeros) > 0) {
    }
    const bool full = errno == ENOSPC;
    return close(fd) == 0 && full;
  }

 private:
  // Empty when set up, or why not.
  std::string set_up() {
    fs::create_directory(store_);
    fs::create_directory(disk_);
    if (mount("cpg-test", store_.c_str(), "tmpfs", 0, "size=16m") != 0) {
      return "cannot mount a tmpfs: "s + strerror(errno);
    }
    store_mounted_ = true;
    // Far larger than the tmpfs, which holds only what is written of it.
    const std::string image = (store_ / "ext4.img").string();
    if (!e2e::run_quietly({"mkfs.ext4", "-q", image, "64M"})) {
      return "mkfs.ext4 missing or failed";
    }
    // Nothing reaches the device unless the tool's flush asks for it: no
    // zeroing of inode tables in the background, no access times, no timed
    // commits of the journal.
    if (!e2e::run_quietly({"mount", "-t", "ext4", "-o",
                           "loop,noinit_itable,noatime,commit=600", image,
                           disk_.string()})) {
      return "cannot mount the image on a loop device";
    }
    disk_mounted_ = true;
    return "";
  }

  // The loop device that mount set up clears itself with the unmount.
  static void detach(const fs::path& mounted) {
    if (umount2(mounted.c_str(), 0) != 0) umount2(mounted.c_str(), MNT_DETACH);
  }

  fs::path store_;
  fs::path disk_;
  bool store_mounted_ = false;
  bool disk_mounted_ = false;
  std::string missing_;
};

// The save's blocks are reserved on a disk whose device is full: every write
// succeeds, and only the flush learns that the bytes never got there. The
// run must not call that done.
TEST(FullDisk, FailedFlushIsReportedAndNeverCalledDone) {
  if (e2e::under_wine()) GTEST_SKIP() << "the loop device is a Linux feature";
  if (geteuid() != 0) GTEST_SKIP() << "mounting file systems needs root";
  e2e::ScratchFolder folder;
  const FullDevice device(folder.path());
  if (!device.missing().empty()) GTEST_SKIP() << device.missing();
  // Reserved, not written: in the image the save's blocks are still holes,
  // which the full device cannot fill.
  const fs::path save = device.disk() / "SAVE1.CPG";
  const int fd = open(save.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_NE(fd, -1) << strerror(errno);
  ASSERT_EQ(fallocate(fd, 0, 0, cpg::image_size), 0) << strerror(errno);
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(device.fill()) << strerror(errno);

  const auto result = e2e::run(Tool::rewrite, device.disk(), "SAVE1\n");
  EXPECT_EQ(result.output, dialogue(Tool::rewrite, cpg::texts::write_failed));
  EXPECT_EQ(result.status, 1);
}

}  // namespace

namespace {

// Another program keeps writing the save while the tool runs: the open
// shares the file, so the tool still does its work and says so.
TEST(SharedFile, ToolFinishesWhileAnotherProcessWritesIt) {
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  // The other program writes only past the image, so both results show.
  const std::string before = random_bytes(cpg::image_size + 512, 5);
  e2e::write_file(save, before);

  const pid_t writer = fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) {
    const int fd = open(save.c_str(), O_WRONLY);
    const char tail[512] = {'X'};
    for (int i = 0; fd != -1 && i < 20000; ++i) {
      if (pwrite(fd, tail, sizeof tail, cpg::image_size) != sizeof tail) {
        _exit(1);
      }
    }
    _exit(fd == -1 ? 1 : 0);
  }
  const auto result = e2e::run(Tool::rewrite, folder.path(), "SAVE1\n");
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(result.output, dialogue(Tool::rewrite, cpg::texts::done));
  EXPECT_EQ(result.status, 0);
  std::string expected = patched(rewrite::profile, before);
  expected.replace(cpg::image_size, 512,
                   std::string(1, 'X') + std::string(511, '\0'));
  EXPECT_TRUE(same_bytes(e2e::read_file(save), expected));
}

}  // namespace

namespace {

struct HeldCase {
  const char* label;
  const char* sharing;  // how the other program opened the save
  cpg::Text message;
  bool patched;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.label; }

class HeldOpen : public testing::TestWithParam<HeldCase> {};

// Another Windows program has the save open for reading and writing: when
// it shares the file the tool works beside it, and when it does not the
// tool cannot open the file and leaves it alone.
TEST_P(HeldOpen, ToolSharesTheFileOrLeavesItAlone) {
  if (!e2e::under_wine()) GTEST_SKIP() << "share modes are a Windows feature";
  const HeldCase& held = GetParam();
  const char* holder = std::getenv("CPG_HOLD_OPEN");
  ASSERT_NE(holder, nullptr) << "CPG_HOLD_OPEN names the holding program";
  e2e::ScratchFolder folder;
  const std::string before = random_bytes(cpg::image_size, 11);
  e2e::write_file(folder / "SAVE1.CPG", before);

  const auto result = e2e::run(
      Tool::rewrite, folder.path(), "SAVE1\n",
      {.file_size_limit = 0, .wrapper = {holder, held.sharing, "SAVE1.CPG"}});
  EXPECT_EQ(result.output, dialogue(Tool::rewrite, held.message));
  EXPECT_EQ(result.status, held.patched ? 0 : 1);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(folder / "SAVE1.CPG"),
                 held.patched ? patched(rewrite::profile, before) : before));
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldOpen,
    testing::Values(HeldCase{"Shared", "share", cpg::texts::done, true},
                    HeldCase{"NotShared", "deny", cpg::texts::not_found,
                             false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// The save after both tools ran on it, one after the other in either order.
bool both_patched(std::string_view save, const std::string& before) {
  return save ==
             patched(forbidden::profile, patched(rewrite::profile, before)) ||
         save == patched(rewrite::profile, patched(forbidden::profile, before));
}

// Both tools started together on one save: the second to get the file loads
// what the first saved, so neither update is lost.
TEST(TwoRunsAtOnce, NeitherLosesTheOthersUpdate) {
  // Under Wine each start costs far more.
  const int rounds = e2e::native() ? 300 : 50;
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  for (int round = 0; round < rounds; ++round) {
    const std::string before =
        random_bytes(cpg::image_size, static_cast<unsigned>(round));
    e2e::write_file(save, before);
    e2e::ToolProcess rewrite_run(Tool::rewrite, folder.path(), "SAVE1\n");
    e2e::ToolProcess forbidden_run(Tool::forbidden, folder.path(), "SAVE1\n");
    const auto rewrite_result = rewrite_run.wait();
    const auto forbidden_result = forbidden_run.wait();
    ASSERT_EQ(rewrite_result.status, 0)
        << "round " << round << ": " << rewrite_result.output;
    ASSERT_EQ(forbidden_result.status, 0)
        << "round " << round << ": " << forbidden_result.output;
    ASSERT_TRUE(both_patched(e2e::read_file(save), before))
        << "round " << round;
  }
}

using e2e::LockedSave;
using e2e::tool_waits_for_the_lock;
using e2e::waited_dialogue;

// Another run's lock on the save: the tool says that it waits, and waits
// without touching the file while programs that take no lock read and write
// it, then loads what they left.
TEST_F(LockedSave, ToolSaysItWaitsForTheLockThenPatchesWhatItFinds) {
  e2e::ToolProcess tool(Tool::rewrite, folder.path(), "SAVE1\n");
  // Told only after the lock was found taken; from then on the tool reads
  // nothing until it has the lock.
  ASSERT_TRUE(tool.output_reaches(e2e::as_output(cpg::texts::waiting.sjis)))
      << "the tool never said that it waits; it wrote: " << tool.wait().output;
  // Wine waits for the lock in its own way, which the system does not show.
  if (!e2e::under_wine() && fs::exists("/proc/locks")) {
    ASSERT_TRUE(tool_waits_for_the_lock(tool, save))
        << "the tool never waited for the lock";
  }
  EXPECT_TRUE(tool.running());
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before));
  const std::string meanwhile = random_bytes(cpg::image_size, 13);
  e2e::write_file(save, meanwhile);
  EXPECT_TRUE(tool.running());

  let_go();
  const auto result = tool.wait();
  EXPECT_EQ(result.output, waited_dialogue(Tool::rewrite));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save), patched(rewrite::profile, meanwhile)));
}

// Started with standard output closed, the tool is told by the system to
// open the save as descriptor 1, where the console text goes; the save must
// not stay there while the tool says that it waits.
TEST_F(LockedSave, ToolStartedWithoutOutputKeepsItsTextOutOfTheSave) {
  if (!e2e::native()) GTEST_SKIP() << "a shell closes the native tool's output";
  if (!fs::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see waits";

  e2e::ToolProcess tool(Tool::rewrite, folder.path(), "SAVE1\n",
                        {.file_size_limit = 0,
                         .wrapper = {"sh", "-c", R"(exec "$0" >&-)"},
                         .output_closed = true});
  // By the time it waits, the tool has written the text.
  ASSERT_TRUE(tool_waits_for_the_lock(tool, save))
      << "the tool never waited for the lock";
  let_go();
  const auto result = tool.wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save), patched(rewrite::profile, before)));
}

// The native build's tool, which the Windows suite runs beside the .exe
// files, named by CPG_NATIVE_Z_VIERIS or CPG_NATIVE_TARNOK; "" when unset.
std::string native_tool(Tool tool) {
  const char* path = std::getenv(tool == Tool::rewrite ? "CPG_NATIVE_Z_VIERIS"
                                                       : "CPG_NATIVE_TARNOK");
  return path == nullptr ? "" : path;
}

// Why native runs cannot be tried beside the tools under test, or "".
std::string no_native_runs_beside() {
  if (!e2e::under_wine()) return "the tools under test are not .exe files";
  for (Tool tool : {Tool::rewrite, Tool::forbidden}) {
    const std::string path = native_tool(tool);
    if (path.empty() || !fs::exists(path)) {
      return "no native tool in CPG_NATIVE_Z_VIERIS and CPG_NATIVE_TARNOK";
    }
  }
  return "";
}

// What a native run writes, with its own line ends.
std::string native_output(Tool tool, std::initializer_list<cpg::Text> texts) {
  std::string output = std::string(profile(tool).title.sjis) +
                       std::string(cpg::texts::by_line.sjis);
  for (const cpg::Text& text : texts) output += text.sjis;
  return output;
}

// A native run and a Windows run started on one save at about the same
// time, each tool in turn on either side: neither loses the other's update.
TEST(NativeBesideWindows, RunsStartedTogetherTakeTurns) {
  if (const auto missing = no_native_runs_beside(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  for (int round = 0; round < 50; ++round) {
    const std::string before =
        random_bytes(cpg::image_size, static_cast<unsigned>(round));
    e2e::write_file(save, before);
    const Tool windows = round % 2 == 0 ? Tool::rewrite : Tool::forbidden;
    const Tool native = round % 2 == 0 ? Tool::forbidden : Tool::rewrite;
    // Wine takes far longer to start: the native run starts once the .exe
    // has shown its banner and is about to open the save.
    e2e::ToolProcess windows_run(windows, folder.path(), "SAVE1\n");
    ASSERT_TRUE(windows_run.output_reaches(dialogue(windows, {})));
    e2e::ToolProcess native_run({native_tool(native)}, folder.path(),
                                "SAVE1\n");
    const auto native_result = native_run.wait();
    const auto windows_result = windows_run.wait();
    ASSERT_EQ(native_result.status, 0) << "round " << round;
    ASSERT_EQ(windows_result.status, 0) << "round " << round;
    ASSERT_TRUE(both_patched(e2e::read_file(save), before))
        << "round " << round;
  }
}

// A Windows program holds the save's lock as a Windows run does: a native
// run says that it waits, and waits untouched until the lock is let go.
TEST(NativeBesideWindows, NativeRunWaitsForTheWindowsLock) {
  if (const auto missing = no_native_runs_beside(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const char* hold_lock = std::getenv("CPG_HOLD_LOCK");
  ASSERT_NE(hold_lock, nullptr) << "CPG_HOLD_LOCK names the holding program";
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 16);
  e2e::write_file(save, before);
  // It holds the lock until its input ends, and this input ends only once
  // wait() sends the part that the pipe cannot take.
  std::vector<std::string> holding = e2e::under_prefix(hold_lock);
  holding.emplace_back("SAVE1.CPG");
  e2e::ToolProcess holder(holding, folder.path(), std::string(1 << 20, '.'));
  ASSERT_TRUE(holder.output_reaches("locked"));

  e2e::ToolProcess tool({native_tool(Tool::rewrite)}, folder.path(), "SAVE1\n");
  ASSERT_TRUE(tool.output_reaches(cpg::texts::waiting.sjis))
      << "the native tool never said that it waits; it wrote: "
      << tool.wait().output;
  if (fs::exists("/proc/locks")) {
    ASSERT_TRUE(tool_waits_for_the_lock(tool, save))
        << "the native tool never waited for the lock";
  }
  EXPECT_TRUE(same_bytes(e2e::read_file(save), before));
  const std::string meanwhile = random_bytes(cpg::image_size, 17);
  e2e::write_file(save, meanwhile);
  EXPECT_TRUE(tool.running());

  EXPECT_EQ(holder.wait().status, 0);
  const auto result = tool.wait();
  EXPECT_EQ(result.output, native_output(Tool::rewrite, {cpg::texts::waiting,
                                                         cpg::texts::done}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save), patched(rewrite::profile, meanwhile)));
}

}  // namespace

namespace {

// A file server's lease on the save: the tool says that it waits, and its
// open waits until the holder, told of it, lets go; then the tool patches the
// save.
TEST(LeasedSave, ToolSaysItWaitsForTheHolderThenPatches) {
  if (e2e::under_wine()) GTEST_SKIP() << "file leases are a Linux feature";
  e2e::ScratchFolder folder;
  const fs::path save = folder / "SAVE1.CPG";
  const std::string before = random_bytes(cpg::image_size, 14);
  e2e::write_file(save, before);
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = fork();
  ASSERT_NE(holder, -1);
  if (holder == 0) {
    // The holder learns of the tool's open by SIGIO, blocked so as to be
    // waited for.
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    const int fd = open(save.c_str(), O_RDONLY);
    if (fd == -1 || sigprocmask(SIG_BLOCK, &io, nullptr) != 0 ||
        fcntl(fd, F_SETLEASE, F_RDLCK) != 0 || write(ready[1], "L", 1) != 1) {
      _exit(1);
    }
    const timespec limit{30, 0};
    if (sigtimedwait(&io, nullptr, &limit) != SIGIO) _exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    _exit(fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 3);
  }
  close(ready[1]);
  char byte = 0;
  const bool leased = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!leased) {
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "this file system grants no leases";
  }

  const auto result = e2e::run(Tool::rewrite, folder.path(), "SAVE1\n");
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the holder was not told of the open";
  EXPECT_EQ(result.output, waited_dialogue(Tool::rewrite));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      same_bytes(e2e::read_file(save), patched(rewrite::profile, before)));
}

}  // namespace
