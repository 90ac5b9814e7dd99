#include "coverage_report.hpp"

#include "common/printable.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <system_error>

namespace coverage {

namespace {

bool under(const std::filesystem::path& file, const std::filesystem::path& root) {
  const auto [root_end, file_it] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end();
}

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Where a source path of the image really leads, once `..` and links are
// resolved, if that is under the root: only such files are reported, so no
// path the image names can bring another file of the machine into the
// report. A path with a control character, which could only break the
// tracefile's lines, is refused.
class SourceFilter {
 public:
  explicit SourceFilter(std::filesystem::path root) : root_(std::move(root)) {}

  const std::optional<std::string>& resolve(const std::string& file) {
    const auto known = resolved_.find(file);
    if (known != resolved_.end()) return known->second;
    if (has_control_character(file)) {
      throw std::runtime_error("the image names a source file with a control character (" + escape_for_lcov(file) +
                               "): refused, it would break the tracefile");
    }
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(file, error);
    std::optional<std::string> kept;
    if (!error && under(real, root_)) kept = real.string();
    return resolved_.emplace(file, std::move(kept)).first->second;
  }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> resolved_;
};

std::uint32_t executed_bytes_in(const std::vector<ExecutedRange>& ranges, std::uint32_t begin, std::uint32_t end) {
  // Bytes of [begin, end) inside at least one range (overlaps counted once).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
  for (const ExecutedRange& r : ranges) {
    const std::uint32_t b = std::max(begin, r.begin);
    const std::uint32_t e = std::min(end, r.end);
    if (b < e && r.count > 0) parts.emplace_back(b, e);
  }
  std::sort(parts.begin(), parts.end());
  std::uint32_t bytes = 0;
  std::uint32_t covered_to = begin;
  for (const auto& [b, e] : parts) {
    const std::uint32_t from = std::max(b, covered_to);
    if (e > from) {
      bytes += e - from;
      covered_to = e;
    }
  }
  return bytes;
}

}  // namespace

std::string escape_for_lcov(std::string_view text) { return bench::printable(text); }

std::size_t FileCoverage::lines_hit() const {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const LineHits& l) { return l.hits > 0; }));
}

const FileCoverage* CoverageReport::file(const std::filesystem::path& path) const {
  const std::string wanted = path.lexically_normal().string();
  const auto found = std::find_if(files.begin(), files.end(), [&](const FileCoverage& f) { return f.path == wanted; });
  return found == files.end() ? nullptr : &*found;
}

CoverageReport compute_coverage(const ImageLines& image, const std::vector<ExecutedRange>& ranges,
                                const std::filesystem::path& source_root) {
  std::error_code error;
  std::filesystem::path root = std::filesystem::weakly_canonical(source_root, error);
  if (error) root = source_root.lexically_normal();
  if (!root.has_filename()) root = root.parent_path();  // "dir/" as "dir"
  SourceFilter sources(root);
  // A line ran as often as the most-run of its rows' first instructions.
  std::map<std::string, std::map<std::uint32_t, std::uint64_t>> lines_by_file;
  std::set<std::uint32_t> addresses_with_lines_under_root;
  for (const LineRow& row : image.rows) {
    const std::optional<std::string>& file = sources.resolve(row.file);
    if (!file) continue;
    addresses_with_lines_under_root.insert(row.address);
    std::uint64_t& hits = lines_by_file[*file][row.line];
    hits = std::max(hits, runs_of(ranges, row.address));
  }
  std::map<std::string, std::vector<FunctionHits>> functions_by_file;
  for (const SourceFunction& f : image.functions) {
    const std::optional<std::string>& file = sources.resolve(f.file);
    if (!file) continue;
    functions_by_file[*file].push_back({escape_for_lcov(f.name), f.line, runs_of(ranges, f.entry)});
  }

  CoverageReport report;
  for (auto& [path, lines] : lines_by_file) {
    FileCoverage file;
    file.path = path;
    for (const auto& [line, hits] : lines) file.lines.push_back({line, hits});
    file.functions = std::move(functions_by_file[path]);
    std::sort(file.functions.begin(), file.functions.end(), [](const FunctionHits& a, const FunctionHits& b) {
      return a.line != b.line ? a.line < b.line : a.name < b.name;
    });
    report.files.push_back(std::move(file));
  }
  for (const CodeSymbol& symbol : image.symbols) {
    const auto first = addresses_with_lines_under_root.lower_bound(symbol.begin);
    if (first != addresses_with_lines_under_root.end() && *first < symbol.end) continue;  // reported by line
    report.apart.push_back(
        {symbol.name, symbol.end - symbol.begin, executed_bytes_in(ranges, symbol.begin, symbol.end)});
  }
  return report;
}

void write_lcov(std::ostream& out, const CoverageReport& report, std::string_view test_name) {
  out << "TN:" << test_name << '\n';
  for (const FileCoverage& file : report.files) {
    out << "SF:" << file.path << '\n';
    std::size_t functions_hit = 0;
    for (const FunctionHits& f : file.functions) out << "FN:" << f.line << ',' << f.name << '\n';
    for (const FunctionHits& f : file.functions) {
      out << "FNDA:" << f.hits << ',' << f.name << '\n';
      if (f.hits > 0) ++functions_hit;
    }
    out << "FNF:" << file.functions.size() << '\n' << "FNH:" << functions_hit << '\n';
    for (const LineHits& l : file.lines) out << "DA:" << l.line << ',' << l.hits << '\n';
    out << "LF:" << file.lines.size() << '\n' << "LH:" << file.lines_hit() << '\n' << "end_of_record\n";
  }
}

void write_apart(std::ostream& out, const CoverageReport& report) {
  for (const ApartRoutine& r : report.apart) {
    out << r.name << ' ' << r.executed_bytes << " of " << r.code_bytes << " bytes ran\n";
  }
}

}  // namespace coverage
