// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The figures of bench/run.sh, from what it measured: the table of whole
// runs against the floors, the verdicts against the targets, and the system
// calls of each program. Reads the measurements listed in the file named
// by its first argument, one a line:
//
//   wall FILE           a round of hyperfine (its CSV export), all programs
//   instructions NAME N callgrind's total for one run of NAME
//   memory NAME KIB     the peak resident set of one run of NAME
//   calls NAME FILE     strace -f -y of one run of NAME
//   emulated NAME FILE  strace -f -y of an emulated run of NAME
//
// The second argument is the save's file name, whose reads and writes the
// traces are searched for. The programs are shown in the order in which
// their instructions are listed; floor and floor_static are the floors.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Values = std::vector<double>;

// The middle value, or the mean of the two middle ones.
double median(Values values) {
  if (values.empty()) throw std::runtime_error("no values to take a median of");
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return (values[(n - 1) / 2] + values[n / 2]) / 2;
}

// The values a quarter and three quarters of the way up, sorted (of at
// least two).
std::pair<double, double> middle_half(Values values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return {values[n / 4], values[(3 * n) / 4 - 1]};
}

struct Program {
  Values wall;  // the median seconds of each round
  double instructions = 0;
  Values memory;
  std::string calls;     // trace file
  std::string emulated;  // trace file of the emulated run, if any
};

// The rounds' medians of each program, from hyperfine's CSV export
// (command,mean,stddev,median,...).
void read_wall(const std::string& file, std::map<std::string, Program>& all) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, mean, stddev, middle;
    std::getline(fields, name, ',');
    std::getline(fields, mean, ',');
    std::getline(fields, stddev, ',');
    std::getline(fields, middle, ',');
    all[name].wall.push_back(std::stod(middle));
  }
}

struct Trace {
  std::map<std::string, int> calls;  // by name
  int on_save_reads = 0, on_save_writes = 0;
  long read_bytes = 0, written_bytes = 0;
  std::string read_sizes, write_sizes;  // each call's result
  int lines = 0;                        // calls of every kind
};

// A trace of strace -f -y: "PID name(args) = result", the save named as
// fd<path>.
Trace read_trace(const std::string& file, const std::string& save) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  const std::regex call(R"(^[0-9]+ +([a-z0-9_]+)\((.*)\) *= *(-?[0-9]+))");
  const std::regex not_a_call(R"(^[0-9]+ +(\+\+\+|---|<\.\.\. ))");
  Trace trace;
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, not_a_call)) continue;
    ++trace.lines;
    if (!std::regex_search(line, match, call)) continue;
    const std::string name = match[1], result = match[3];
    ++trace.calls[name];
    const bool on_save =
        match[2].str().find("/" + save + ">") != std::string::npos;
    if (on_save && name == "read") {
      ++trace.on_save_reads;
      trace.read_bytes += std::stol(result);
      trace.read_sizes += " " + result;
    } else if (on_save && name == "write") {
      ++trace.on_save_writes;
      trace.written_bytes += std::stol(result);
      trace.write_sizes += " " + result;
    }
  }
  return trace;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

const char* verdict(double value, double target) {
  return value <= target ? "within" : "OVER";
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::cerr << "usage: report MEASUREMENTS SAVE_NAME\n";
    return 2;
  }
  std::map<std::string, Program> all;
  std::vector<std::string> order;
  std::ifstream in(argv[1]);
  if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name, value;
    words >> kind >> name >> value;
    if (kind == "wall") {
      read_wall(name, all);
    } else if (kind == "instructions") {
      all[name].instructions = std::stod(value);
      order.push_back(name);
    } else if (kind == "memory") {
      all[name].memory.push_back(std::stod(value));
    } else if (kind == "calls") {
      all[name].calls = value;
    } else if (kind == "emulated") {
      all[name].emulated = value;
    } else {
      throw std::runtime_error("no measurement " + kind + ": " + line);
    }
  }
  const std::string save = argv[2];
  const Program& dynamic_floor = all.at("floor");
  const Program& static_floor = all.at("floor_static");
  const double floor_memory = median(static_floor.memory);

  std::printf("%-12s %9s %7s %10s %12s %7s %6s %7s %10s %7s\n", "run",
              "wall (us)", "static", "mid half", "instructions", "over", "dyn",
              "static", "peak (KiB)", "static");
  for (const std::string& name : order) {
    const Program& program = all.at(name);
    Values ratios;
    for (std::size_t round = 0; round < program.wall.size(); ++round) {
      ratios.push_back(program.wall[round] / static_floor.wall.at(round));
    }
    const auto [low, high] = middle_half(ratios);
    std::printf(
        "%-12s %9.0f %7.3f %10s %12.0f %7.0f %6.3f %7.3f %10.0f %7.3f\n",
        name.c_str(), median(program.wall) * 1e6, median(ratios),
        (fixed(low, 2) + "-" + fixed(high, 2)).c_str(), program.instructions,
        program.instructions - static_floor.instructions,
        program.instructions / dynamic_floor.instructions,
        program.instructions / static_floor.instructions,
        median(program.memory), median(program.memory) / floor_memory);
  }
  std::printf(
      "Targets: wall time 1.1 x the static floor; instructions at most 0.5 x "
      "the dynamic floor and at most 3,000 over the static one; peak memory "
      "at most 1.05 x the static floor's\n");
  for (const std::string& name : order) {
    if (name == "floor" || name == "floor_static") continue;
    const Program& program = all.at(name);
    Values ratios;
    for (std::size_t round = 0; round < program.wall.size(); ++round) {
      ratios.push_back(program.wall[round] / static_floor.wall.at(round));
    }
    std::printf("  %s: wall %s, instructions %s and %s, memory %s\n",
                name.c_str(), verdict(median(ratios), 1.1),
                verdict(program.instructions / dynamic_floor.instructions, 0.5),
                verdict(program.instructions - static_floor.instructions, 3000),
                verdict(median(program.memory) / floor_memory, 1.05));
  }

  std::printf(
      "\nSystem calls traced and, on %s, the bytes each read and write moved "
      "(target: one read and one write of 117713):\n",
      save.c_str());
  for (const std::string& name : order) {
    const Trace trace = read_trace(all.at(name).calls, save);
    std::string counts;
    for (const auto& [call, count] : trace.calls) {
      counts +=
          (counts.empty() ? "" : ", ") + call + " " + std::to_string(count);
    }
    std::printf("  %-12s %s\n", name.c_str(), counts.c_str());
    std::printf("  %-12s on the save: reads %d (%s ), writes %d (%s )\n", "",
                trace.on_save_reads, trace.read_sizes.c_str(),
                trace.on_save_writes, trace.write_sizes.c_str());
  }
  for (const std::string& name : order) {
    const std::string& file = all.at(name).emulated;
    if (file.empty()) continue;
    const Trace trace = read_trace(file, save);
    std::printf(
        "  %-12s emulated: %d system calls in all; on the save: reads %d (%ld "
        "bytes), writes %d (%ld bytes)\n",
        name.c_str(), trace.lines, trace.on_save_reads, trace.read_bytes,
        trace.on_save_writes, trace.written_bytes);
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "report: " << error.what() << "\n";
  return 1;
}
