// Read-only view of an ELF file through libelf's class-independent (gelf)
// API: header, sections, symbols, program headers and section contents.
#pragma once

#include <gelf.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench::image {

struct HeaderInfo {
  unsigned elf_class = 0;      // ELFCLASS*
  unsigned data_encoding = 0;  // ELFDATA*
  unsigned type = 0;           // ET_*
  unsigned machine = 0;        // EM_*
  std::uint64_t entry = 0;
};

struct SectionInfo {
  std::size_t index = 0;
  std::string name;
  std::uint32_t type = 0;   // SHT_*
  std::uint64_t flags = 0;  // SHF_*
  std::uint64_t address = 0;
  std::uint64_t size_bytes = 0;
};

struct SymbolInfo {
  std::string name;
  std::uint64_t value = 0;
  std::uint64_t size_bytes = 0;
  unsigned type = 0;              // STT_*
  unsigned binding = 0;           // STB_*
  unsigned visibility = 0;        // STV_*
  std::size_t section_index = 0;  // a section's index, or SHN_UNDEF / SHN_ABS / ...
};

struct SegmentInfo {
  std::uint32_t type = 0;  // PT_*
  std::uint64_t virtual_address = 0;
  std::uint64_t physical_address = 0;
  std::uint64_t file_size_bytes = 0;
  std::uint64_t memory_size_bytes = 0;
};

// Owns the file descriptor and the libelf handle for the reader's lifetime;
// every query goes back to libelf. Errors throw std::runtime_error.
class ElfReader {
 public:
  explicit ElfReader(const std::filesystem::path& path);

  HeaderInfo header() const;
  std::vector<SectionInfo> sections() const;
  std::optional<SectionInfo> find_section(std::string_view name) const;
  // The static symbol table in file order, without the null entry 0.
  std::vector<SymbolInfo> symbols() const;
  // The one symbol of that name; throws if the name is defined more than once.
  std::optional<SymbolInfo> find_symbol(std::string_view name) const;
  std::vector<SegmentInfo> segments() const;
  // The libraries the dynamic loader must load (DT_NEEDED), in its order;
  // none for a static image.
  std::vector<std::string> needed_libraries() const;
  // The section's bytes exactly as stored in the file; throws for SHT_NOBITS.
  std::vector<std::uint8_t> section_bytes(const SectionInfo& section) const;
  // `count` bytes at `address`, from the one allocated section holding the
  // whole range; throws if no section holds it.
  std::vector<std::uint8_t> read_bytes(std::uint64_t address, std::size_t count) const;

 private:
  class FileDescriptor {
   public:
    explicit FileDescriptor(const std::filesystem::path& path);
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }

   private:
    int fd_;
  };
  struct ElfCloser {
    void operator()(Elf* elf) const noexcept;
  };

  Elf_Scn* section_at(std::size_t index) const;
  std::string string_at(std::size_t string_section, std::size_t offset) const;

  std::string path_;
  FileDescriptor fd_;  // declared before elf_: closed after elf_end
  std::unique_ptr<Elf, ElfCloser> elf_;
};

}  // namespace bench::image
