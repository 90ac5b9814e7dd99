#include "loader/elf_image.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "common/hex.hpp"

namespace bench::loader {
namespace {

struct ElfCloser {
  void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

std::string hex(std::uint64_t value) { return fmt::format("0x{:X}", value); }

[[noreturn]] void refuse(const std::string& label, const std::string& what) { throw ImageError(label + ": " + what); }

std::string too_large(std::uint64_t size) {
  return "is " + std::to_string(size) + " bytes, more than the " +
         std::to_string(ElfImage::kMaxFileBytes / (1024ULL * 1024)) +
         " MiB that an image for the device's 256 KiB of flash can take up with its symbols and debug information";
}

// Why a path cannot be read, in the words a user looks for.
std::string open_failure(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "no such file";
    case ENOTDIR:
      return "no such file (a part of the path is not a folder)";
    case ELOOP:
      return "is a loop of symbolic links (too many levels to follow)";
    default:
      return std::string("cannot be opened for reading: ") + std::strerror(error_number);
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<ImageSymbol> read_symbols(Elf* elf, const std::string& label) {
  std::vector<ImageSymbol> symbols;
  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(elf, section)) != nullptr) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr) refuse(label, "unreadable section header");
    if (header.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr || header.sh_entsize == 0) refuse(label, "unreadable symbol table");
    const std::size_t count = data->d_size / header.sh_entsize;
    for (std::size_t i = 1; i < count; ++i) {
      GElf_Sym symbol;
      if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) refuse(label, "unreadable symbol");
      const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
      if (name == nullptr || *name == '\0' || symbol.st_shndx == SHN_UNDEF) continue;
      const int type = GELF_ST_TYPE(symbol.st_info);
      if (type == STT_SECTION || type == STT_FILE) continue;
      // Mapping symbols ($t, $d, ...) mark code and data, they name nothing.
      if (*name == '$') continue;
      symbols.push_back(ImageSymbol{name, static_cast<std::uint32_t>(symbol.st_value),
                                    static_cast<std::uint32_t>(symbol.st_size), type == STT_FUNC,
                                    GELF_ST_BIND(symbol.st_info) != STB_LOCAL,
                                    GELF_ST_BIND(symbol.st_info) == STB_WEAK});
    }
  }
  return symbols;
}

}  // namespace

ElfImage ElfImage::load(const std::filesystem::path& path, const FlashRegion& flash) {
  const std::string shown_name = path.string();
  // Looked at before it is opened: opening a device or a FIFO can block or
  // have effects of its own.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) refuse(shown_name, open_failure(errno));
  if (!S_ISREG(info.st_mode)) refuse(shown_name, "not a regular file");
  // O_NONBLOCK: should the name have been swapped for a FIFO since, the open
  // does not wait for a writer.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open(2) is variadic in the C API (its mode argument)
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuse(shown_name, open_failure(errno));
  const FileDescriptor file(fd);
  if (::fstat(file.get(), &info) != 0) refuse(shown_name, open_failure(errno));
  if (!S_ISREG(info.st_mode)) refuse(shown_name, "not a regular file");
  // The size is checked before anything is read, so that a huge file costs
  // no memory; the reading stops at the limit too, for a file still growing.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes)
    refuse(shown_name, too_large(static_cast<std::uint64_t>(info.st_size)));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) refuse(shown_name, std::string("read error: ") + std::strerror(errno));
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    if (bytes.size() > kMaxFileBytes) refuse(shown_name, too_large(bytes.size()));
  }
  return parse(bytes.data(), bytes.size(), shown_name, flash);
}

ElfImage ElfImage::parse(const std::uint8_t* data, std::size_t size, const std::string& label,
                         const FlashRegion& flash) {
  if (elf_version(EV_CURRENT) == EV_NONE) refuse(label, "libelf is unusable");
  if (size > kMaxFileBytes) refuse(label, too_large(size));
  const std::span<const std::uint8_t> file(data, size);
  if (size < EI_NIDENT || file[EI_MAG0] != ELFMAG0 || file[EI_MAG1] != ELFMAG1 || file[EI_MAG2] != ELFMAG2 ||
      file[EI_MAG3] != ELFMAG3) {
    refuse(label, "not an ELF file");
  }
  if (file[EI_CLASS] != ELFCLASS32) refuse(label, "not a 32-bit ELF file (the device is a 32-bit ARM core)");
  if (file[EI_DATA] != ELFDATA2LSB) refuse(label, "not a little-endian ELF file");

  // libelf reads the buffer in place and does not write it.
  std::vector<char> copy(file.begin(), file.end());
  ElfHandle elf(elf_memory(copy.data(), copy.size()));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) refuse(label, "not a readable ELF file");

  GElf_Ehdr header;
  if (gelf_getehdr(elf.get(), &header) == nullptr) refuse(label, "unreadable ELF header");
  if (header.e_machine != EM_ARM)
    refuse(label, "built for ELF machine " + std::to_string(header.e_machine) + ", not ARM");
  if (header.e_type != ET_EXEC)
    refuse(label, "not an executable image (ELF type " + std::to_string(header.e_type) + ")");
  // libelf reads the tables with the entry sizes of the class and ignores the
  // header's own; a file that says otherwise is not what it claims to be.
  if (header.e_phnum != 0 && header.e_phentsize != sizeof(Elf32_Phdr)) {
    refuse(label, "has program header entries of " + std::to_string(header.e_phentsize) + " bytes, not the " +
                      std::to_string(sizeof(Elf32_Phdr)) + " of a 32-bit ELF file");
  }
  if (header.e_shoff != 0 && header.e_shentsize != sizeof(Elf32_Shdr)) {
    refuse(label, "has section header entries of " + std::to_string(header.e_shentsize) + " bytes, not the " +
                      std::to_string(sizeof(Elf32_Shdr)) + " of a 32-bit ELF file");
  }

  ElfImage image;
  image.label_ = label;
  image.entry_point_ = static_cast<std::uint32_t>(header.e_entry);

  std::size_t program_headers = 0;
  if (elf_getphdrnum(elf.get(), &program_headers) != 0) refuse(label, "unreadable program headers");
  std::uint64_t loaded_bytes = 0;
  for (std::size_t i = 0; i < program_headers; ++i) {
    GElf_Phdr segment;
    if (gelf_getphdr(elf.get(), static_cast<int>(i), &segment) == nullptr) refuse(label, "unreadable program header");
    if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;  // e.g. the stack: no contents
    const std::uint64_t address = segment.p_paddr;
    if (segment.p_filesz > segment.p_memsz)
      refuse(label, "segment at " + hex(address) + " is larger in the file than in memory");
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
      refuse(label, "segment at " + hex(address) + " runs past the end of the file");
    }
    loaded_bytes += segment.p_filesz;
    if (loaded_bytes > flash.size) {
      refuse(label, "image is larger than the device's " + std::to_string(flash.size / 1024) + " KiB of flash");
    }
    if (!flash.holds(address, segment.p_filesz)) {
      refuse(label, "segment at " + hex(address) + " (" + std::to_string(segment.p_filesz) + " bytes) lies outside flash (" +
                        hex(flash.base) + " to " + hex(std::uint64_t{flash.base} + flash.size - 1) + ")");
    }
    const auto bytes_of_segment = file.subspan(segment.p_offset, segment.p_filesz);
    ImageSegment loaded{static_cast<std::uint32_t>(address),
                        std::vector<std::uint8_t>(bytes_of_segment.begin(), bytes_of_segment.end()),
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(segment.p_memsz, flash.size))};
    for (const ImageSegment& other : image.segments_) {
      const std::uint64_t other_end = std::uint64_t{other.address} + other.bytes.size();
      if (address < other_end && other.address < address + segment.p_filesz) {
        refuse(label, "segments at " + hex(other.address) + " and " + hex(address) + " overlap");
      }
    }
    image.segments_.push_back(std::move(loaded));
  }
  if (image.segments_.empty()) refuse(label, "has nothing to load into flash");
  image.symbols_ = read_symbols(elf.get(), label);
  return image;
}

std::optional<ImageSymbol> ElfImage::find_symbol(std::string_view name) const {
  const auto found = std::ranges::find_if(symbols_, [name](const ImageSymbol& symbol) { return symbol.name == name; });
  if (found == symbols_.end()) return std::nullopt;
  return *found;
}

std::optional<ImageSymbol> ElfImage::function_at(std::uint32_t address) const {
  const std::uint32_t code = address & ~1U;
  std::optional<ImageSymbol> best;
  for (const ImageSymbol& symbol : symbols_) {
    const std::uint32_t start = symbol.value & ~1U;
    if (!symbol.is_function || code < start) continue;
    // A zero-sized label inside a function (such as an exit marker) names the spot only exactly.
    const bool inside = symbol.size == 0 ? code == start : code - start < symbol.size;
    if (!inside) continue;
    // Where names share an address, a strong one names the code, not a weak alias.
    const std::uint32_t best_start = best ? best->value & ~1U : 0;
    if (!best || start > best_start || (start == best_start && best->is_weak && !symbol.is_weak)) best = symbol;
  }
  return best;
}

std::uint32_t ElfImage::read_word(std::uint32_t address) const {
  std::uint32_t word = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const std::uint64_t byte_address = std::uint64_t{address} + i;
    for (const ImageSegment& segment : segments_) {
      if (byte_address >= segment.address && byte_address - segment.address < segment.bytes.size()) {
        word |= std::uint32_t{segment.bytes[static_cast<std::size_t>(byte_address - segment.address)]} << (8 * i);
      }
    }
  }
  return word;
}

std::string ElfImage::function_name(std::uint32_t address) const {
  if (const auto symbol = function_at(address & ~1U)) return symbol->name;
  return hex_word(address & ~1U);
}

std::string ElfImage::describe(std::uint32_t address) const {
  const std::uint32_t code = address & ~1U;
  if (const auto symbol = function_at(code)) {
    const std::uint32_t offset = code - (symbol->value & ~1U);
    return offset == 0 ? symbol->name : fmt::format("{}+{:04X}", symbol->name, offset);
  }
  return hex_word(code);
}

}  // namespace bench::loader
