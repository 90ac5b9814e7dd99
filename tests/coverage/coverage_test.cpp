// Coverage from executed ranges, on the product image: which lines and
// functions count as run, what is reported apart, and the lcov output.
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "coverage/coverage_report.hpp"
#include "coverage/executed_ranges.hpp"
#include "coverage/image_lines.hpp"

namespace coverage {
namespace {

const std::filesystem::path kRoot = std::filesystem::path(SOURCE_ROOT).lexically_normal();
const std::filesystem::path kMain = kRoot / "app" / "main.cpp";

const ImageLines& product() {
  static const ImageLines lines = read_image_lines(FIRMWARE_ELF);
  return lines;
}

const CodeSymbol& symbol(const std::string& name) {
  for (const CodeSymbol& s : product().symbols) {
    if (s.name == name) return s;
  }
  throw std::invalid_argument("no symbol " + name);
}

ExecutedRange whole(const std::string& name, std::uint64_t count) {
  const CodeSymbol& s = symbol(name);
  return {s.begin, s.end, count};
}

// The source line (1-based) holding `text`, read from the file itself so
// that the expectations follow edits of the source.
std::uint32_t line_of(const std::filesystem::path& file, const std::string& text) {
  std::ifstream in(file);
  std::string line;
  for (std::uint32_t number = 1; std::getline(in, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  throw std::invalid_argument(text + " not in " + file.string());
}

std::uint64_t hits(const FileCoverage& file, std::uint32_t line) {
  for (const LineHits& l : file.lines) {
    if (l.line == line) return l.hits;
  }
  throw std::invalid_argument("line " + std::to_string(line) + " has no code");
}

const FunctionHits& function(const FileCoverage& file, const std::string& name) {
  for (const FunctionHits& f : file.functions) {
    if (f.name == name) return f;
  }
  throw std::invalid_argument("no function " + name);
}

TEST(LineTable, CoversTheFirmwareSourcesAndNotLibgcc) {
  const CoverageReport report = compute_coverage(product(), {}, kRoot);
  ASSERT_NE(report.file(kMain), nullptr);
  EXPECT_NE(report.file(kRoot / "startup" / "tm4c123gh6pge_startup_ccs.cpp"), nullptr);
  EXPECT_NE(report.file(kRoot / "startup" / "runtime_entry.S"), nullptr);
  for (const FileCoverage& file : report.files) EXPECT_EQ(file.lines_hit(), 0U) << file.path;
  // libgcc's routines have no lines: they are reported apart, by their code.
  bool ddiv_apart = false;
  for (const ApartRoutine& r : report.apart) {
    EXPECT_EQ(r.name.rfind("__aeabi_", 0), 0U) << r.name << " is firmware code reported apart";
    ddiv_apart = ddiv_apart || r.name == "__aeabi_ddiv";
  }
  EXPECT_TRUE(ddiv_apart);
}

TEST(Coverage, CountsTheLinesOfTheRangesThatRan) {
  // noteC ran twice and playSound three times; nothing else.
  const CoverageReport report = compute_coverage(product(), {whole("noteC", 2), whole("playSound", 3)}, kRoot);
  const FileCoverage& main = *report.file(kMain);
  EXPECT_EQ(hits(main, line_of(kMain, "void noteC(int duration)")), 2U);
  EXPECT_EQ(hits(main, line_of(kMain, "void noteD(int duration)")), 0U);
  EXPECT_EQ(hits(main, line_of(kMain, "ROM_PWMGenEnable(PWM1_BASE, PWM_GEN_1);")), 3U);
  EXPECT_EQ(hits(main, line_of(kMain, "noteB(600);")), 0U) << "Melody did not run";
  EXPECT_EQ(function(main, "noteC").hits, 2U);
  EXPECT_EQ(function(main, "playSound").hits, 3U);
  EXPECT_EQ(function(main, "main").hits, 0U);
  EXPECT_EQ(function(main, "noteC").line, line_of(kMain, "void noteC(int duration)"));
}

TEST(Coverage, AddsOverlappingBlocksAndReportsLibgccByBytes) {
  const CodeSymbol& ddiv = symbol("__aeabi_ddiv");
  // Two blocks of one run overlapping in ddiv's first 8 bytes, as when code
  // is entered in the middle of a block translated before.
  const std::vector<ExecutedRange> ranges = {{ddiv.begin, ddiv.begin + 16, 1}, {ddiv.begin + 8, ddiv.begin + 24, 1}};
  EXPECT_EQ(runs_of(ranges, ddiv.begin + 10), 2U);
  const CoverageReport report = compute_coverage(product(), ranges, kRoot);
  for (const ApartRoutine& r : report.apart) {
    EXPECT_EQ(r.executed_bytes, r.name == "__aeabi_ddiv" ? 24U : 0U) << r.name;
    if (r.name == "__aeabi_ddiv") {
      EXPECT_EQ(r.code_bytes, ddiv.end - ddiv.begin);
    }
  }
  for (const FileCoverage& file : report.files) EXPECT_EQ(file.lines_hit(), 0U) << file.path;
}

TEST(RangesFile, RoundTripsAndRejectsWhatIsNotARange) {
  const std::vector<ExecutedRange> ranges = {{0x290, 0x2a2, 7}, {0xa74, 0xa90, 1}};
  std::stringstream text;
  write_ranges(text, ranges);
  EXPECT_EQ(text.str(), "0x00000290 0x000002a2 7\n0x00000a74 0x00000a90 1\n");
  const std::vector<ExecutedRange> back = read_ranges(text);
  ASSERT_EQ(back.size(), 2U);
  EXPECT_EQ(back[1].begin, 0xa74U);
  EXPECT_EQ(back[1].count, 1U);
  for (const char* bad : {"0x10 0x08 1\n", "0x10 0x20\n", "0x10 0x20 1 extra\n", "ten twenty 1\n"}) {
    std::istringstream in(std::string("0x0 0x4 1\n") + bad);
    try {
      (void)read_ranges(in);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos) << error.what();
    }
  }
}

TEST(LcovTracefile, IsWhatGenhtmlRenders) {
  const CoverageReport report = compute_coverage(product(), {whole("noteC", 1), whole("playSound", 1)}, kRoot);
  std::ostringstream text;
  write_lcov(text, report, "firmware");
  const std::string lcov = text.str();
  EXPECT_EQ(lcov.rfind("TN:firmware\nSF:", 0), 0U);
  EXPECT_NE(lcov.find("SF:" + kMain.string() + "\n"), std::string::npos);
  EXPECT_NE(lcov.find("FNDA:1,noteC\n"), std::string::npos);
  EXPECT_NE(lcov.find("DA:" + std::to_string(line_of(kMain, "void noteC(int duration)")) + ",1\n"), std::string::npos);
  EXPECT_EQ(lcov.find("__aeabi"), std::string::npos) << "libgcc is reported apart";

  ASSERT_NE(std::string(GENHTML), "") << "genhtml (package lcov) is not installed";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("coverage_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "firmware.info");
    out << lcov;
  }
  const std::string command = std::string(GENHTML) + " --quiet --output-directory '" + (dir / "html").string() + "' '" +
                              (dir / "firmware.info").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(std::filesystem::exists(dir / "html" / "index.html"));
  std::filesystem::remove_all(dir);
}

// A copy of `image` in a scratch folder, changed by `edit`.
class EditedImage {
 public:
  EditedImage(const std::string& image, const std::string& name, const std::function<void(std::string&)>& edit)
      : dir_(std::filesystem::temp_directory_path() / ("coverage_hostile_" + std::to_string(::getpid()))),
        path_(dir_ / name) {
    std::filesystem::create_directories(dir_);
    std::ifstream in(image, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    edit(bytes);
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  EditedImage(const EditedImage&) = delete;
  EditedImage& operator=(const EditedImage&) = delete;
  ~EditedImage() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// The file offset of a section of an ELF image held in memory.
std::size_t section_offset(std::string& bytes, const std::string& wanted) {
  elf_version(EV_CURRENT);
  Elf* elf = elf_memory(bytes.data(), bytes.size());
  std::size_t strings = 0;
  elf_getshdrstrndx(elf, &strings);
  std::size_t offset = 0;
  for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr; section = elf_nextscn(elf, section)) {
    GElf_Shdr header;
    gelf_getshdr(section, &header);
    const char* name = elf_strptr(elf, strings, header.sh_name);
    if (name != nullptr && wanted == name) offset = header.sh_offset;
  }
  elf_end(elf);
  if (offset == 0) throw std::invalid_argument("no section " + wanted);
  return offset;
}

TEST(HostileImage, AFunctionNameCarryingRecordsStaysOnItsOwnLine) {
  // The fixture's function name, its markers turned into the characters they
  // stand for and padded to its length, wherever the image holds it.
  const std::string marked = "inject_NL_end_of_record_NL_SF_CO__SL_etc_SL_hostname_NL_DA_CO_1_CM_1_NL_";
  std::string injected = "inject\nend_of_record\nSF:/etc/hostname\nDA:1,1\n";
  injected.resize(marked.size(), 'x');
  std::size_t replaced = 0;
  const EditedImage image(FIXTURE_DIR "/fixture_coverage_injection.elf", "injection.elf", [&](std::string& bytes) {
    for (std::size_t at = bytes.find(marked); at != std::string::npos; at = bytes.find(marked, at)) {
      bytes.replace(at, marked.size(), injected);
      ++replaced;
    }
  });
  ASSERT_GE(replaced, 1U);
  const ImageLines lines = read_image_lines(image.path().string());
  ASSERT_TRUE(std::ranges::any_of(lines.functions, [&](const SourceFunction& f) { return f.name == injected; }))
      << "the debug information does not name the injected function";

  std::ostringstream text;
  write_lcov(text, compute_coverage(lines, {}, kRoot), "firmware");
  std::istringstream tracefile(text.str());
  std::size_t files = 0;
  std::size_t records_ended = 0;
  bool injected_function_listed = false;
  for (std::string line; std::getline(tracefile, line);) {
    if (line.starts_with("SF:")) {
      ++files;
      EXPECT_EQ(line.rfind("SF:" + kRoot.string() + "/", 0), 0U) << line << " is outside the source root";
    }
    if (line == "end_of_record") ++records_ended;
    EXPECT_NE(line, "DA:1,1") << "a record from the image's name reached the tracefile";
    injected_function_listed =
        injected_function_listed || (line.starts_with("FN:") && line.find("SF:/etc") != std::string::npos);
  }
  EXPECT_EQ(files, records_ended) << text.str();
  EXPECT_TRUE(injected_function_listed) << "the function is still listed, its name escaped:\n" << text.str();
  EXPECT_NE(text.str().find("inject\\x0aend_of_record\\x0aSF:/etc/hostname"), std::string::npos) << text.str();
}

TEST(HostileImage, OnlyFilesThatReallyLieUnderTheRootAreReported) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("coverage_root_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "app");
  std::ofstream(root / "app" / "main.cpp") << "int main() {}\n";
  std::filesystem::create_directory_symlink("/etc", root / "app" / "etc_link");
  struct PathCase {
    std::string file;
    bool reported;
  };
  const std::vector<PathCase> cases = {
      {(root / "app" / "main.cpp").string(), true},
      {(root / "app" / ".." / ".." / "hostname").string(), false},
      {(root / "app" / "etc_link" / "hostname").string(), false},
  };
  for (const PathCase& c : cases) {
    ImageLines lines;
    lines.rows.push_back({c.file, 1, 0x100});
    lines.functions.push_back({"main", c.file, 1, 0x100});
    const CoverageReport report = compute_coverage(lines, {{0x100, 0x104, 1}}, root);
    EXPECT_EQ(report.files.size(), c.reported ? 1U : 0U) << c.file;
    for (const FileCoverage& file : report.files) {
      EXPECT_EQ(file.path.rfind(std::filesystem::weakly_canonical(root).string() + "/", 0), 0U) << file.path;
    }
  }
  ImageLines broken;
  broken.rows.push_back({(root / "app" / "main.cpp\nSF:/etc/hostname").string(), 1, 0x100});
  EXPECT_THROW((void)compute_coverage(broken, {}, root), std::runtime_error) << "a path with a newline";
  std::filesystem::remove_all(root);
}

TEST(HostileImage, ALineTableThatCannotBeReadIsAnError) {
  // The first line-table unit claims to be longer than the whole section.
  const EditedImage image(FIRMWARE_ELF, "corrupt_lines.elf", [](std::string& bytes) {
    const std::size_t at = section_offset(bytes, ".debug_line");
    const std::uint32_t length = 0x7FFFFF00;
    std::memcpy(&bytes[at], &length, sizeof length);
  });
  try {
    (void)read_image_lines(image.path().string());
    ADD_FAILURE() << "a corrupt line table was read without a word";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("corrupt_lines.elf: cannot read the DWARF line table"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace coverage
