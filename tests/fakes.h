// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Stand-ins for the console and the disk, for running a patch run in the
// test process.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "file_access.h"

namespace testing_fakes {

// Final and never destroyed through its base, which has no virtual
// destructor so that the tools' console and files need none.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class FakeConsole final : public cpg::Console {
 public:
  explicit FakeConsole(std::string input) : input_(std::move(input)) {}

  void write(const cpg::Text& text) override { output.append(text.sjis); }
  int read_byte() override {
    if (next_ == input_.size()) return -1;
    ++bytes_read;
    return static_cast<unsigned char>(input_[next_++]);
  }

  std::string output;
  std::size_t bytes_read = 0;

 private:
  std::string input_;
  std::size_t next_ = 0;
};

// Files held in memory, with a clock of their own: content, the save that
// the name leads to at first, then each of renamed_over in turn, one more
// at each check of where the name leads and at each try that lets go of the
// file, as if a game saved by renaming a new file over the old one while the
// run waited; once they are used up, removed takes the name away. Descriptor
// 3 is content, 4 the first of renamed_over, and so on. Each entry of a plan
// caps one call in turn: a number of bytes, or -1 for an error; once a plan
// is used up, calls go through whole. Each call adds its letter to calls:
// Open (one that succeeds), Busy (a lock found held), Lock (taken), Name
// (where the name leads), Size, seeK, Read, Write, Flush, Close (also of a
// lock that lets go or fails). A held lease or a busy lock that is waited
// for begins the run's wait; the busy lock is then waited for (with
// lock_wait_fails, that fails), or, with let_go_tries, let go of at that
// many tries before it is free (with lock_wait_fails, the try after them is
// refused); with busy_after_each_check, also at the first try after each
// check of where the name leads, as when other runs hold each new save. Once
// the run has let go, each open meets the next of failed_opens (not_opened's
// answers) until they are used up. The clock stands still but for the run's
// pauses.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): as FakeConsole
class FakeFiles final : public cpg::FileAccess, public cpg::Clock {
 public:
  FakeFiles(std::string name, std::vector<unsigned char> content)
      : name(std::move(name)), content(std::move(content)) {}

  int open_existing(const char* wanted, cpg::Waiting& waiting) override {
    opened_as = wanted;
    last_open_at = now;
    if (fail_open || wanted != name || gone_) {
      return failed(cpg::not_opened::absent);
    }
    if (let_go_ && !failed_opens.empty()) {
      const int met = failed_opens.front();
      failed_opens.erase(failed_opens.begin());
      return failed(met);
    }
    if (lease_held) {
      answered_busy = true;
      waiting.begin();
    }
    calls += 'O';
    is_open = true;
    ++opens;
    position = 0;
    return 3 + static_cast<int>(named_);
  }
  cpg::Lock lock(int f, cpg::Waiting& waiting) override {
    const int tries = lock_tries_++;
    // The holder lets go after the first wait, or after the tries that let
    // go of the file.
    const bool busy = (lock_busy && tries < std::max(let_go_tries, 1)) ||
                      (busy_after_each_check && checked_);
    checked_ = false;
    if (busy) {
      calls += 'B';
      answered_busy = true;
    }
    if (busy && let_go_tries > 0) {
      close(f);
      name_moves_on();
      let_go_ = true;
      return cpg::Lock::busy;
    }
    if (busy) waiting.begin();
    if (lock_busy && lock_wait_fails && tries == let_go_tries) {
      if (let_go_tries > 0) return cpg::Lock::refused;
      close(f);
      return cpg::Lock::failed;
    }
    if (refuse_lock) return cpg::Lock::refused;
    calls += 'L';
    return cpg::Lock::taken;
  }
  cpg::NameLeads where_name_leads(const char*, int f) override {
    calls += 'N';
    checked_ = true;
    name_moves_on();
    if (gone_) return cpg::NameLeads::nowhere;
    return f == 3 + static_cast<int>(named_) ? cpg::NameLeads::to_open_file
                                             : cpg::NameLeads::to_another_file;
  }
  std::int64_t size(int f) override {
    calls += 'S';
    return fail_size ? -1 : static_cast<std::int64_t>(file(f).size());
  }
  bool seek_start(int) override {
    calls += 'K';
    if (fail_seek) return false;
    position = 0;
    return true;
  }
  std::ptrdiff_t read(int f, void* buf, std::size_t count) override {
    calls += 'R';
    count = capped(read_plan, count);
    if (count == static_cast<std::size_t>(-1)) return -1;
    const auto& bytes = file(f);
    count = std::min(count, bytes.size() - position);
    std::memcpy(buf, bytes.data() + position, count);
    position += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  std::ptrdiff_t write(int f, const void* buf, std::size_t count) override {
    calls += 'W';
    ++writes;
    count = capped(write_plan, count);
    if (count == static_cast<std::size_t>(-1)) return -1;
    auto& bytes = file(f);
    if (bytes.size() < position + count) bytes.resize(position + count);
    std::memcpy(bytes.data() + position, buf, count);
    position += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  bool flush(int) override {
    calls += 'F';
    return !fail_flush;
  }
  bool close(int) override {
    calls += 'C';
    is_open = false;
    ++closes;
    return !fail_close;
  }

  std::int64_t milliseconds() override { return now; }
  void pause(std::uint32_t milliseconds) override {
    pauses.push_back(milliseconds);
    now += milliseconds;
  }
  std::uint32_t seed() override { return seed_value; }

  std::string name;
  std::vector<unsigned char> content;
  std::vector<std::vector<unsigned char>> renamed_over;
  bool fail_open = false, lease_held = false, lock_busy = false,
       lock_wait_fails = false, refuse_lock = false, removed = false,
       fail_size = false, fail_seek = false, fail_flush = false,
       fail_close = false, busy_after_each_check = false;
  int let_go_tries = 0;
  std::vector<int> failed_opens;
  std::vector<std::ptrdiff_t> read_plan, write_plan;
  std::uint32_t seed_value = 1;

  std::string opened_as;
  std::string calls;
  bool is_open = false;
  bool answered_busy = false;  // a lease or lock began the run's wait
  int opens = 0, writes = 0, closes = 0;
  std::size_t position = 0;
  std::int64_t now = 0;  // the clock, in milliseconds
  std::vector<std::uint32_t> pauses;
  std::int64_t first_failed_at = -1;  // once the run has let go
  std::int64_t last_open_at = -1;

 private:
  std::vector<unsigned char>& file(int f) {
    return f == 3 ? content : renamed_over.at(static_cast<std::size_t>(f - 4));
  }
  static std::size_t capped(std::vector<std::ptrdiff_t>& plan,
                            std::size_t count) {
    if (plan.empty()) return count;
    const std::ptrdiff_t cap = plan.front();
    plan.erase(plan.begin());
    if (cap < 0) return static_cast<std::size_t>(-1);
    return std::min(count, static_cast<std::size_t>(cap));
  }

  int failed(int met) {
    if (let_go_ && first_failed_at < 0) first_failed_at = now;
    return met;
  }

  void name_moves_on() {
    if (named_ < renamed_over.size()) {
      ++named_;
    } else if (removed) {
      gone_ = true;
    }
  }

  std::size_t named_ = 0;  // 0: content; k: renamed_over[k - 1]
  bool gone_ = false;
  bool let_go_ = false;
  bool checked_ = false;
  int lock_tries_ = 0;
};

}  // namespace testing_fakes
