// Writes small ELF files through libelf for the loader's tests: the class,
// machine, type, entry point and loadable segments are whatever the test says,
// so each file shows one fault of an image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench::testing {

struct HandmadeSegment {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
  std::uint32_t extra_memory = 0;  // zero-filled bytes after the file contents
};

struct HandmadeElf {
  unsigned elf_class = 1;  // ELFCLASS32
  unsigned data = 1;       // ELFDATA2LSB
  unsigned machine = 40;   // EM_ARM
  unsigned type = 2;       // ET_EXEC
  std::uint32_t entry = 0;
  std::vector<HandmadeSegment> segments;
};

// A minimal valid image: a vector table with the stack top and a reset vector
// pointing at `code`, which is placed right after the table.
HandmadeElf minimal_image(const std::vector<std::uint16_t>& code);

void write_elf(const HandmadeElf& elf, const std::filesystem::path& path);

}  // namespace bench::testing
