#include "handmade_elf.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace bench::testing {
namespace {

struct FileDescriptor {
  explicit FileDescriptor(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  }
  ~FileDescriptor() { ::close(fd); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int fd;
};

struct ElfCloser {
  void operator()(Elf* elf) const { elf_end(elf); }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("libelf: ") + what + ": " + elf_errmsg(-1));
}

}  // namespace

HandmadeElf minimal_image(const std::vector<std::uint16_t>& code) {
  constexpr std::uint32_t kCodeAddress = 0x40;
  std::vector<std::uint8_t> bytes(kCodeAddress, 0);
  const auto put_word = [&bytes](std::size_t offset, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put_word(0, 0x20000200);
  put_word(4, kCodeAddress | 1U);
  for (std::uint16_t halfword : code) {
    bytes.push_back(static_cast<std::uint8_t>(halfword));
    bytes.push_back(static_cast<std::uint8_t>(halfword >> 8));
  }
  HandmadeElf elf;
  elf.entry = kCodeAddress | 1U;
  elf.segments.push_back({0, bytes});
  return elf;
}

void write_elf(const HandmadeElf& spec, const std::filesystem::path& path) {
  check(elf_version(EV_CURRENT) != EV_NONE, "version");
  FileDescriptor file(path);
  std::unique_ptr<Elf, ElfCloser> elf(elf_begin(file.fd, ELF_C_WRITE, nullptr));
  check(elf != nullptr, "begin");
  check(gelf_newehdr(elf.get(), static_cast<int>(spec.elf_class)) != nullptr, "new header");
  GElf_Ehdr header;
  check(gelf_getehdr(elf.get(), &header) != nullptr, "get header");
  header.e_ident[EI_DATA] = static_cast<unsigned char>(spec.data);
  header.e_machine = static_cast<GElf_Half>(spec.machine);
  header.e_type = static_cast<GElf_Half>(spec.type);
  header.e_version = EV_CURRENT;
  header.e_entry = spec.entry;
  check(gelf_update_ehdr(elf.get(), &header) != 0, "update header");
  if (!spec.segments.empty()) {
    check(gelf_newphdr(elf.get(), spec.segments.size()) != nullptr, "new program headers");
  }

  // One section per segment carries the bytes; libelf lays out the offsets.
  std::vector<Elf_Scn*> sections;
  for (const HandmadeSegment& segment : spec.segments) {
    Elf_Scn* section = elf_newscn(elf.get());
    check(section != nullptr, "new section");
    Elf_Data* data = elf_newdata(section);
    check(data != nullptr, "new data");
    data->d_buf = const_cast<std::uint8_t*>(segment.bytes.data());
    data->d_size = segment.bytes.size();
    data->d_type = ELF_T_BYTE;
    data->d_align = 4;
    GElf_Shdr section_header;
    check(gelf_getshdr(section, &section_header) != nullptr, "section header");
    section_header.sh_type = SHT_PROGBITS;
    section_header.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    section_header.sh_addr = segment.address;
    check(gelf_update_shdr(section, &section_header) != 0, "update section header");
    sections.push_back(section);
  }
  check(elf_update(elf.get(), ELF_C_NULL) >= 0, "layout");
  for (std::size_t i = 0; i < spec.segments.size(); ++i) {
    GElf_Shdr section_header;
    check(gelf_getshdr(sections[i], &section_header) != nullptr, "section header");
    GElf_Phdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_offset = section_header.sh_offset;
    segment.p_vaddr = spec.segments[i].address;
    segment.p_paddr = spec.segments[i].address;
    segment.p_filesz = spec.segments[i].bytes.size();
    segment.p_memsz = spec.segments[i].bytes.size() + spec.segments[i].extra_memory;
    segment.p_flags = PF_R | PF_X;
    segment.p_align = 4;
    check(gelf_update_phdr(elf.get(), static_cast<int>(i), &segment) != 0, "update program header");
  }
  check(elf_update(elf.get(), ELF_C_WRITE) >= 0, "write");
}

}  // namespace bench::testing
