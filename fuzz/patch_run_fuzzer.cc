// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// A whole patch run on any input, any file contents and length, and any
// faults of the disk, for each tool of the build: whatever happens, the output
// is one honest message and the save is either patched exactly or left as it
// was.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue.h"
#include "fakes.h"
#include "fuzz_check.h"
#include "patch_run.h"
#include "patched.h"
#include "texts.h"
#include "token_model.h"
#include "tool_table.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Caps for the first few reads or writes: -1 is an error, 0 a call that
// transfers nothing.
std::vector<std::ptrdiff_t> fault_plan(FuzzedDataProvider& fuzz) {
  std::vector<std::ptrdiff_t> plan(
      fuzz.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (auto& cap : plan) {
    cap = fuzz.ConsumeIntegralInRange<std::ptrdiff_t>(-1, cpg::image_size);
  }
  return plan;
}

bool all_positive(const std::vector<std::ptrdiff_t>& plan) {
  return std::all_of(plan.begin(), plan.end(),
                     [](auto cap) { return cap > 0; });
}

// Random or zero bytes, with a stretch chosen by the fuzzer laid over them.
Bytes file_content(FuzzedDataProvider& fuzz) {
  const bool too_short = fuzz.ConsumeBool();
  const std::size_t length =
      too_short
          ? fuzz.ConsumeIntegralInRange<std::size_t>(0, cpg::image_size - 1)
          : cpg::image_size + fuzz.ConsumeIntegralInRange<std::size_t>(0, 100);
  Bytes content(length);
  if (const auto seed = fuzz.ConsumeIntegral<std::uint32_t>(); seed != 0) {
    // Eight bytes a draw: byte-wise drawing would slow each run down a lot.
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < length; i += 8) {
      const std::uint64_t draw = random();
      std::memcpy(content.data() + i, &draw,
                  std::min<std::size_t>(8, length - i));
    }
  }
  const auto at = fuzz.ConsumeIntegralInRange<std::size_t>(0, length);
  const std::string stretch = fuzz.ConsumeRandomLengthString(4096);
  std::copy_n(stretch.begin(), std::min(stretch.size(), length - at),
              content.begin() + static_cast<std::ptrdiff_t>(at));
  return content;
}

bool is_message(std::string_view text) {
  namespace texts = cpg::texts;
  constexpr std::array messages = {
      texts::not_found.sjis, texts::wrong_size.sjis, texts::read_failed.sjis,
      texts::write_failed.sjis, texts::done.sjis};
  return std::ranges::find(messages, text) != messages.end();
}

// A save that stops early has written the patched image up to the file's
// position and left the old bytes from there on.
bool patched_up_to(std::size_t written, const Bytes& content,
                   const Bytes& before, const Bytes& after) {
  return content.size() == before.size() && written <= content.size() &&
         std::memcmp(content.data(), after.data(), written) == 0 &&
         std::memcmp(content.data() + written, before.data() + written,
                     content.size() - written) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  // Drawn first, from the last bytes: an input made before these existed
  // keeps its meaning with four zero bytes added. A platform that lets go of
  // the save while the lock is busy tries it again up to a few times.
  const auto let_go_tries = fuzz.ConsumeIntegralInRange<int>(0, 3);
  const bool lock_wait_fails = fuzz.ConsumeBool(), removed = fuzz.ConsumeBool();
  // Saves renamed over the name, each a copy of the first.
  const auto renames = fuzz.ConsumeIntegralInRange<int>(0, cpg::max_opens + 1);
  const cpg::ToolProfile& tool =
      cpg::tool_table[fuzz.ConsumeIntegralInRange<std::size_t>(
                          0, std::size(cpg::tool_table) - 1)]
          .profile;
  const bool fail_open = fuzz.ConsumeBool(), fail_size = fuzz.ConsumeBool(),
             fail_seek = fuzz.ConsumeBool(), fail_close = fuzz.ConsumeBool(),
             refuse_lock = fuzz.ConsumeBool(), fail_flush = fuzz.ConsumeBool(),
             lease_held = fuzz.ConsumeBool(), lock_busy = fuzz.ConsumeBool();
  const auto read_plan = fault_plan(fuzz);
  const auto write_plan = fault_plan(fuzz);
  const Bytes before = file_content(fuzz);
  const bool name_differs = fuzz.ConsumeBool();
  const std::string other_name = fuzz.ConsumeRandomLengthString(32) + ".CPG";
  const std::string input = fuzz.ConsumeRemainingBytesAsString();

  const fuzz::ExpectedToken token = fuzz::expected_token(input);
  const std::string typed_name = token.name + ".CPG";
  testing_fakes::FakeFiles files(name_differs ? other_name : typed_name,
                                 before);
  files.fail_open = fail_open;
  files.fail_size = fail_size;
  files.fail_seek = fail_seek;
  files.fail_close = fail_close;
  files.refuse_lock = refuse_lock;
  files.fail_flush = fail_flush;
  files.lease_held = lease_held;
  files.lock_busy = lock_busy;
  files.lock_wait_fails = lock_wait_fails;
  files.let_go_tries = let_go_tries;
  files.removed = removed;
  files.renamed_over.assign(static_cast<std::size_t>(renames), before);
  files.read_plan = read_plan;
  files.write_plan = write_plan;
  testing_fakes::FakeConsole console(input);

  const int status = cpg::patch_run(tool, console, files, files);

  const std::string banner = expected_dialogue(tool);
  const std::string_view output = console.output;
  fuzz::require(output.substr(0, banner.size()) == banner,
                "the output starts with the title and the by-line");
  const std::string_view waiting = cpg::texts::waiting.sjis;
  const bool told_waiting =
      output.substr(banner.size(), waiting.size()) == waiting;
  fuzz::require(told_waiting == files.answered_busy,
                "a wait is told, once, exactly when the run has to wait");
  const std::string_view message =
      output.substr(banner.size() + (told_waiting ? waiting.size() : 0));
  fuzz::require(is_message(message), "exactly one message follows");
  fuzz::require(status == 0 || status == 1, "the status is 0 or 1");
  fuzz::require((status == 0) == (message == cpg::texts::done.sjis),
                "status 0 exactly when the completion message is shown");

  fuzz::require(files.opened_as == (token.refused ? "" : typed_name),
                "the name opened is the typed name plus .CPG");
  const bool opened = !token.refused && !fail_open && files.name == typed_name;
  fuzz::require(!files.is_open && files.closes == files.opens &&
                    (files.opens > 0) == opened,
                "each open of a file is closed once");
  // The name moves on at each try that lets go of the save, as at each
  // check of where it leads; the tries are no opens of a changed save.
  const int tries = lock_busy ? let_go_tries : 0;
  const int renames_left = renames - std::min(tries, renames);
  if (!opened) {
    fuzz::require(message == cpg::texts::not_found.sjis,
                  "a file that cannot be opened is reported not found");
  } else if (removed && tries > renames) {
    fuzz::require(message == cpg::texts::not_found.sjis && files.writes == 0,
                  "a save removed while the run let go of it is not found");
  } else if (lock_busy &&
             (lock_wait_fails || (refuse_lock && let_go_tries > 0))) {
    fuzz::require(message == cpg::texts::read_failed.sjis && files.writes == 0,
                  "a failed wait for a busy lock, or a lock refused after "
                  "one, ends the run unwritten");
  } else if (removed || renames_left >= cpg::max_opens) {
    fuzz::require(message == cpg::texts::not_found.sjis && files.writes == 0,
                  "a name that leads nowhere, or to ever another file, is "
                  "reported not found");
  } else if (!fail_size && before.size() < cpg::image_size) {
    fuzz::require(message == cpg::texts::wrong_size.sjis,
                  "a short file is reported as the wrong size");
  } else if (!fail_size && !fail_seek && !fail_flush && !fail_close &&
             all_positive(read_plan) && all_positive(write_plan)) {
    fuzz::require(status == 0, "a run without faults succeeds");
  }

  // Only the save that the name leads to at the end may be written.
  for (int i = 0; i < renames; ++i) {
    const Bytes& save =
        i == 0 ? files.content
               : files.renamed_over[static_cast<std::size_t>(i - 1)];
    fuzz::require(save == before, "a save renamed over is never written");
  }
  const Bytes& named = renames == 0 ? files.content : files.renamed_over.back();
  const Bytes after =
      before.size() >= cpg::image_size ? patched(tool, before) : before;
  if (status == 0) {
    fuzz::require(named == after,
                  "success leaves the tool's patch of the file, tail kept");
  } else if (files.writes == 0) {
    fuzz::require(named == before, "a failed run changes nothing");
  } else {
    fuzz::require(message == cpg::texts::write_failed.sjis,
                  "a run that wrote and failed reports a write failure");
    fuzz::require(patched_up_to(files.position, named, before, after),
                  "a failed save leaves the bytes it wrote, then old ones");
  }
  return 0;
}
