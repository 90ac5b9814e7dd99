// The image loader against hand-made ELF files, one fault per file.
#include "support/bench_names.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "handmade_elf.hpp"

namespace bench {
namespace {

using testing::HandmadeElf;

constexpr std::uint16_t kBranchToSelf = 0xE7FE;

std::filesystem::path scratch(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / "bench_elf_image_test";
  std::filesystem::create_directories(folder);
  return folder / name;
}

struct BadImage {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* message;  // part of the one-line refusal
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const BadImage& c, std::ostream* os) { *os << c.name; }

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The minimal image with one 16-bit field of its ELF header overwritten.
void write_with_header_field(const std::filesystem::path& path, std::size_t offset, std::uint16_t value) {
  write_elf(testing::minimal_image({kBranchToSelf}), path);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  file.write(bytes, 2);
}

constexpr std::size_t kPhentsizeOffset = 42;  // e_phentsize in a 32-bit ELF header
constexpr std::size_t kShentsizeOffset = 46;  // e_shentsize

HandmadeElf with(std::function<void(HandmadeElf&)> change) {
  HandmadeElf elf = testing::minimal_image({kBranchToSelf});
  change(elf);
  return elf;
}

class ElfImageRefuses : public ::testing::TestWithParam<BadImage> {};

TEST_P(ElfImageRefuses, WithOneLineNamingTheFileAndTheFault) {
  const BadImage& bad = GetParam();
  const auto path = scratch(std::string(bad.name) + ".elf");
  if (bad.make) bad.make(path);
  try {
    board::load_image(path);
    FAIL() << "loaded an image that should be refused";
  } catch (const ImageError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(bad.message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, ElfImageRefuses,
    ::testing::Values(
        BadImage{"missing", nullptr, "no such file"},
        BadImage{"empty", [](const auto& p) { write_bytes(p, ""); }, "not an ELF file"},
        BadImage{"text", [](const auto& p) { write_bytes(p, "hello, this is not firmware\n"); }, "not an ELF file"},
        BadImage{"truncated_header",
                 [](const auto& p) {
                   write_bytes(p, std::string("\x7f"
                                              "ELF\x01\x01\x01",
                                              7));
                 },
                 "not an ELF file"},
        BadImage{"class64", [](const auto& p) { write_elf(with([](HandmadeElf& e) { e.elf_class = 2; }), p); },
                 "not a 32-bit ELF"},
        BadImage{"big_endian", [](const auto& p) { write_elf(with([](HandmadeElf& e) { e.data = 2; }), p); },
                 "not a little-endian"},
        BadImage{"x86", [](const auto& p) { write_elf(with([](HandmadeElf& e) { e.machine = 3; }), p); },
                 "machine 3, not ARM"},
        BadImage{"relocatable", [](const auto& p) { write_elf(with([](HandmadeElf& e) { e.type = 1; }), p); },
                 "not an executable"},
        BadImage{"segment_in_sram",
                 [](const auto& p) { write_elf(with([](HandmadeElf& e) { e.segments[0].address = 0x20000000; }), p); },
                 "outside flash"},
        BadImage{"segment_past_flash_end",
                 [](const auto& p) { write_elf(with([](HandmadeElf& e) { e.segments[0].address = 0x3FFF0; }), p); },
                 "outside flash"},
        BadImage{"overlapping_segments",
                 [](const auto& p) {
                   write_elf(with([](HandmadeElf& e) { e.segments.push_back({0x20, {1, 2, 3, 4}}); }), p);
                 },
                 "overlap"},
        BadImage{"larger_than_flash",
                 [](const auto& p) {
                   write_elf(with([](HandmadeElf& e) {
                               e.segments.push_back({0x1000, std::vector<std::uint8_t>(256 * 1024, 0xFF)});
                             }),
                             p);
                 },
                 "larger than the device's 256 KiB of flash"},
        BadImage{"nothing_to_load",
                 [](const auto& p) { write_elf(with([](HandmadeElf& e) { e.segments.clear(); }), p); },
                 "nothing to load"},
        // libelf itself reads the tables with the class's entry sizes whatever the header says.
        BadImage{"program_header_entries_too_small",
                 [](const auto& p) { write_with_header_field(p, kPhentsizeOffset, 16); },
                 "program header entries of 16 bytes, not the 32 of a 32-bit ELF file"},
        BadImage{"program_header_entries_of_a_64_bit_file",
                 [](const auto& p) { write_with_header_field(p, kPhentsizeOffset, 56); },
                 "program header entries of 56 bytes"},
        BadImage{"program_header_entries_of_no_size",
                 [](const auto& p) { write_with_header_field(p, kPhentsizeOffset, 0); },
                 "program header entries of 0 bytes"},
        BadImage{"section_header_entries_too_large",
                 [](const auto& p) { write_with_header_field(p, kShentsizeOffset, 64); },
                 "section header entries of 64 bytes, not the 40"},
        BadImage{"symbolic_link_loop",
                 [](const auto& p) {
                   const std::filesystem::path other = p.string() + ".other";
                   std::filesystem::remove(p);
                   std::filesystem::remove(other);
                   std::filesystem::create_symlink(other, p);
                   std::filesystem::create_symlink(p, other);
                 },
                 "loop of symbolic links"},
        BadImage{"dangling_link",
                 [](const auto& p) {
                   std::filesystem::remove(p);
                   std::filesystem::create_symlink(p.string() + ".nowhere", p);
                 },
                 "no such file"},
        BadImage{"fifo",
                 [](const auto& p) {
                   std::filesystem::remove(p);
                   ::mkfifo(p.c_str(), 0600);
                 },
                 "not a regular file"}),
    [](const ::testing::TestParamInfo<BadImage>& test) { return std::string(test.param.name); });

struct SizeClass {
  const char* name;
  std::uint64_t file_bytes;  // a valid image at the front, zeros after it (sparse: no disk used)
  const char* message;       // nullptr: the image loads
};
void PrintTo(const SizeClass& c, std::ostream* os) { *os << c.name; }

class ElfImageOfSize : public ::testing::TestWithParam<SizeClass> {};

// A file larger than any image for 256 KiB of flash is refused from its size
// alone, before a byte of it is read: memory stays flat whatever the file.
TEST_P(ElfImageOfSize, IsReadOnlyIfAnImageCouldBeThatLarge) {
  const SizeClass& c = GetParam();
  const auto path = scratch(std::string("size_") + c.name + ".elf");
  write_elf(testing::minimal_image({kBranchToSelf}), path);
  std::filesystem::resize_file(path, c.file_bytes);
  if (c.message == nullptr) {
    EXPECT_EQ(board::load_image(path).read_word(4), 0x41U);
  } else {
    try {
      board::load_image(path);
      FAIL() << "loaded a file of " << c.file_bytes << " bytes";
    } catch (const ImageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(std::to_string(c.file_bytes)), std::string::npos) << error.what();
    }
  }
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ElfImageOfSize,
    ::testing::Values(SizeClass{"one_kib", 1024, nullptr}, SizeClass{"one_mib_of_debug_data", 1 << 20, nullptr},
                      SizeClass{"at_the_limit", ElfImage::kMaxFileBytes, nullptr},
                      SizeClass{"one_byte_past_the_limit", ElfImage::kMaxFileBytes + 1, "more than the 64 MiB"},
                      SizeClass{"five_gib", 5ULL << 30, "more than the 64 MiB"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ElfImage, LoadsAHandmadeImageAndReadsItsWords) {
  const auto path = scratch("good.elf");
  write_elf(testing::minimal_image({kBranchToSelf}), path);
  const ElfImage image = board::load_image(path);
  ASSERT_EQ(image.segments().size(), 1U);
  EXPECT_EQ(image.read_word(0), 0x20000200U);
  EXPECT_EQ(image.read_word(4), 0x41U);
  EXPECT_EQ(image.read_word(0x40) & 0xFFFF, kBranchToSelf);
  EXPECT_EQ(image.read_word(0x1000), 0U);  // outside every segment
  EXPECT_EQ(image.entry_point(), 0x41U);
}

struct BadVector {
  const char* name;
  std::uint32_t reset_vector;
  const char* message;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const BadVector& c, std::ostream* os) { *os << c.name; }

class ResetRefuses : public ::testing::TestWithParam<BadVector> {};

// The image loads, but the device could not start it through reset.
TEST_P(ResetRefuses, AVectorTableThatCannotStartTheCore) {
  const BadVector& c = GetParam();
  HandmadeElf elf = testing::minimal_image({kBranchToSelf});
  for (unsigned i = 0; i < 4; ++i) elf.segments[0].bytes[4 + i] = static_cast<std::uint8_t>(c.reset_vector >> (8 * i));
  const auto path = scratch(std::string("reset_") + c.name + ".elf");
  write_elf(elf, path);
  Bench bench(board::load_image(path));
  try {
    bench.start_from_reset();
    FAIL() << "started from a bad reset vector";
  } catch (const ImageError& error) {
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(BadVectors, ResetRefuses,
                         ::testing::Values(BadVector{"even", 0x40, "is even"}, BadVector{"zero", 0, "is even"},
                                           BadVector{"in_sram", 0x20000001, "points outside flash"},
                                           BadVector{"past_flash", 0x00040001, "points outside flash"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ElfImage, EntryPointWithoutTheThumbBitIsRefused) {
  HandmadeElf elf = testing::minimal_image({kBranchToSelf});
  elf.entry = 0x40;
  const auto path = scratch("even_entry.elf");
  write_elf(elf, path);
  Bench bench(board::load_image(path));
  EXPECT_THROW(bench.start_at_entry_point(), ImageError);
}

// The core ignores bits 1:0 of the stack pointer word, at reset as on a call.
TEST(ElfImage, TheStackPointerWordLosesItsLowBits) {
  HandmadeElf elf = testing::minimal_image({kBranchToSelf});
  elf.segments[0].bytes[0] = 0x03;  // 0x20000203
  const auto path = scratch("odd_stack.elf");
  write_elf(elf, path);
  Bench from_reset(board::load_image(path));
  from_reset.start_from_reset();
  EXPECT_EQ(from_reset.reg(Reg::sp), 0x20000200U);
  EXPECT_EQ(from_reset.reg(Reg::msp), 0x20000200U);
  Bench from_entry(board::load_image(path));
  from_entry.start_at_entry_point();
  EXPECT_EQ(from_entry.reg(Reg::sp), 0x20000200U);
}

TEST(ElfImage, RefusesADirectory) { EXPECT_THROW(board::load_image(std::filesystem::temp_directory_path()), ImageError); }

}  // namespace
}  // namespace bench
