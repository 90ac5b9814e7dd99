// tm4c-coverage: turns the executed ranges that bench runs recorded into an
// lcov tracefile of the image's source lines (for genhtml), and a table of
// the routines with no source lines of their own (libgcc), reported apart.
//
//   tm4c-coverage IMAGE --ranges DIR --source-root DIR --lcov FILE --apart FILE
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/version.hpp"
#include "coverage_report.hpp"
#include "executed_ranges.hpp"
#include "image_lines.hpp"

namespace {

struct Options {
  std::string image;
  std::string ranges_dir;
  std::string source_root;
  std::string lcov;
  std::string apart;
  std::string test_name = "firmware";
  std::string unrun;
};

void setup(CLI::App& app, Options& options) {
  app.add_option("image", options.image, "the firmware image (ELF with DWARF)")->required()->check(CLI::ExistingFile);
  app.add_option("--ranges", options.ranges_dir, "folder of the <image>-*.ranges files written by the runs")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--source-root", options.source_root, "only sources below this folder are reported by line")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--lcov", options.lcov, "lcov tracefile to write")->required();
  app.add_option("--apart", options.apart, "table of the routines without source lines")->required();
  app.add_option("--test-name", options.test_name, "the tracefile's test name");
  app.add_option("--unrun", options.unrun, "list of the lines that did not run: file:line: text");
}

// Writes through a temporary name, so a failed run leaves nothing that looks complete.
template <typename Write>
void write_atomically(const std::string& path, Write write) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial);
    write(out);
    if (!out) throw std::runtime_error("cannot write " + partial);
  }
  std::filesystem::rename(partial, path);
}

// Each line with code that did not run, with its text, for a reader or a check.
void write_unrun(std::ostream& out, const coverage::CoverageReport& report) {
  for (const coverage::FileCoverage& file : report.files) {
    std::ifstream source(file.path);
    std::vector<std::string> text;
    for (std::string line; std::getline(source, line);) text.push_back(line);
    for (const coverage::LineHits& line : file.lines) {
      if (line.hits > 0) continue;
      out << file.path << ':' << line.line << ": " << (line.line <= text.size() ? text[line.line - 1] : "") << '\n';
    }
  }
}

int run(const Options& options) {
  // Benches name their files after the image they ran: <image>-<pid>.ranges.
  const std::string prefix = std::filesystem::path(options.image).stem().string() + "-";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(options.ranges_dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && entry.path().extension() == ".ranges" && name.rfind(prefix, 0) == 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<coverage::ExecutedRange> ranges;
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    try {
      const std::vector<coverage::ExecutedRange> more = coverage::read_ranges(in);
      ranges.insert(ranges.end(), more.begin(), more.end());
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(file.string() + ": " + error.what());
    }
  }
  const coverage::ImageLines lines = coverage::read_image_lines(options.image);
  const coverage::CoverageReport report =
      coverage::compute_coverage(lines, ranges, std::filesystem::absolute(options.source_root));
  write_atomically(options.lcov, [&](std::ostream& out) { coverage::write_lcov(out, report, options.test_name); });
  write_atomically(options.apart, [&](std::ostream& out) { coverage::write_apart(out, report); });
  if (!options.unrun.empty()) {
    write_atomically(options.unrun, [&](std::ostream& out) { write_unrun(out, report); });
  }
  std::cout << "coverage: " << files.size() << " runs, " << ranges.size() << " executed ranges\n";
  for (const coverage::FileCoverage& file : report.files) {
    std::cout << "coverage: " << file.path << ": " << file.lines_hit() << " of " << file.lines.size() << " lines\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    CLI::App app{"Source-line coverage of a firmware image from bench runs"};
    setup(app, options);
    app.set_version_flag("--version", "tm4c-coverage " + std::string(bench::kVersion));
    CLI11_PARSE(app, argc, argv);
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << "tm4c-coverage: " << error.what() << '\n';
    return 1;
  }
}
