// Source-line coverage of an image from the ranges of code that ran: every
// line the line table knows, under a source root, with how often it ran, and
// apart from them the routines that have no lines under the root (libgcc's
// double-precision code), by bytes of their code that ran. Written as an lcov
// tracefile, which genhtml renders, and as a short text table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "executed_ranges.hpp"
#include "image_lines.hpp"

namespace coverage {

struct LineHits {
  std::uint32_t line = 0;
  std::uint64_t hits = 0;
};

struct FunctionHits {
  std::string name;
  std::uint32_t line = 0;
  std::uint64_t hits = 0;
};

struct FileCoverage {
  std::string path;
  std::vector<FunctionHits> functions;  // by line
  std::vector<LineHits> lines;          // by line, each once
  std::size_t lines_hit() const;
};

struct ApartRoutine {
  std::string name;
  std::uint32_t code_bytes = 0;
  std::uint32_t executed_bytes = 0;
};

struct CoverageReport {
  std::vector<FileCoverage> files;  // by path
  std::vector<ApartRoutine> apart;  // by address
  const FileCoverage* file(const std::filesystem::path& path) const;
};

// Only files under `source_root` once `..` and symbolic links are resolved
// are reported by line, under that resolved path; a source path holding a
// control character throws std::runtime_error. Function names are kept on
// their line of the tracefile by escape_for_lcov.
CoverageReport compute_coverage(const ImageLines& image, const std::vector<ExecutedRange>& ranges,
                                const std::filesystem::path& source_root);

// Control characters as \xNN: a name from the image can never end its
// tracefile line early.
std::string escape_for_lcov(std::string_view text);

// lcov's tracefile format (TN, SF, FN/FNDA/FNF/FNH, DA, LF/LH, end_of_record).
void write_lcov(std::ostream& out, const CoverageReport& report, std::string_view test_name);
// "__aeabi_ddiv  312 of 464 bytes ran", one routine a line.
void write_apart(std::ostream& out, const CoverageReport& report);

}  // namespace coverage
