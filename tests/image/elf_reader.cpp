#include "elf_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bench::image {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what + ": " + elf_errmsg(-1));
}

}  // namespace

ElfReader::FileDescriptor::FileDescriptor(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) {
    throw std::runtime_error(path.string() + ": cannot open: " + std::strerror(errno));
  }
}

ElfReader::FileDescriptor::~FileDescriptor() { ::close(fd_); }

void ElfReader::ElfCloser::operator()(Elf* elf) const noexcept { elf_end(elf); }

ElfReader::ElfReader(const std::filesystem::path& path) : path_(path.string()), fd_(path) {
  // libelf refuses every other call until the caller states the version it
  // was written for.
  if (elf_version(EV_CURRENT) == EV_NONE) {
    fail(path_, "libelf version mismatch");
  }
  elf_.reset(elf_begin(fd_.get(), ELF_C_READ, nullptr));
  if (!elf_) {
    fail(path_, "elf_begin");
  }
  if (elf_kind(elf_.get()) != ELF_K_ELF) {
    throw std::runtime_error(path_ + ": not an ELF file");
  }
}

HeaderInfo ElfReader::header() const {
  GElf_Ehdr ehdr;
  if (gelf_getehdr(elf_.get(), &ehdr) == nullptr) {
    fail(path_, "gelf_getehdr");
  }
  HeaderInfo info;
  info.elf_class = ehdr.e_ident[EI_CLASS];
  info.data_encoding = ehdr.e_ident[EI_DATA];
  info.type = ehdr.e_type;
  info.machine = ehdr.e_machine;
  info.entry = ehdr.e_entry;
  return info;
}

Elf_Scn* ElfReader::section_at(std::size_t index) const {
  Elf_Scn* scn = elf_getscn(elf_.get(), index);
  if (scn == nullptr) {
    fail(path_, "elf_getscn " + std::to_string(index));
  }
  return scn;
}

std::string ElfReader::string_at(std::size_t string_section, std::size_t offset) const {
  const char* text = elf_strptr(elf_.get(), string_section, offset);
  if (text == nullptr) {
    fail(path_, "elf_strptr");
  }
  return text;
}

std::vector<SectionInfo> ElfReader::sections() const {
  std::size_t names_index = 0;
  if (elf_getshdrstrndx(elf_.get(), &names_index) != 0) {
    fail(path_, "elf_getshdrstrndx");
  }
  std::vector<SectionInfo> result;
  for (Elf_Scn* scn = elf_nextscn(elf_.get(), nullptr); scn != nullptr; scn = elf_nextscn(elf_.get(), scn)) {
    GElf_Shdr shdr;
    if (gelf_getshdr(scn, &shdr) == nullptr) {
      fail(path_, "gelf_getshdr");
    }
    SectionInfo info;
    info.index = elf_ndxscn(scn);
    info.name = string_at(names_index, shdr.sh_name);
    info.type = shdr.sh_type;
    info.flags = shdr.sh_flags;
    info.address = shdr.sh_addr;
    info.size_bytes = shdr.sh_size;
    result.push_back(std::move(info));
  }
  return result;
}

std::optional<SectionInfo> ElfReader::find_section(std::string_view name) const {
  for (SectionInfo& section : sections()) {
    if (section.name == name) {
      return std::move(section);
    }
  }
  return std::nullopt;
}

std::vector<std::string> ElfReader::needed_libraries() const {
  std::vector<std::string> result;
  for (const SectionInfo& section : sections()) {
    if (section.type != SHT_DYNAMIC) {
      continue;
    }
    Elf_Scn* scn = section_at(section.index);
    GElf_Shdr shdr;
    if (gelf_getshdr(scn, &shdr) == nullptr) {
      fail(path_, "gelf_getshdr");
    }
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (data == nullptr || shdr.sh_entsize == 0) {
      fail(path_, "elf_getdata .dynamic");
    }
    const std::uint64_t count = shdr.sh_size / shdr.sh_entsize;
    for (std::uint64_t i = 0; i < count; ++i) {
      GElf_Dyn entry;
      if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr) {
        fail(path_, "gelf_getdyn");
      }
      if (entry.d_tag == DT_NULL) {
        break;
      }
      if (entry.d_tag == DT_NEEDED) {
        result.push_back(string_at(shdr.sh_link, entry.d_un.d_val));
      }
    }
  }
  return result;
}

std::vector<SymbolInfo> ElfReader::symbols() const {
  std::vector<SymbolInfo> result;
  for (const SectionInfo& section : sections()) {
    if (section.type != SHT_SYMTAB) {
      continue;
    }
    Elf_Scn* scn = section_at(section.index);
    GElf_Shdr shdr;
    if (gelf_getshdr(scn, &shdr) == nullptr) {
      fail(path_, "gelf_getshdr");
    }
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (data == nullptr || shdr.sh_entsize == 0) {
      fail(path_, "elf_getdata .symtab");
    }
    const std::uint64_t count = shdr.sh_size / shdr.sh_entsize;
    for (std::uint64_t i = 1; i < count; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) {
        fail(path_, "gelf_getsym");
      }
      SymbolInfo info;
      info.name = string_at(shdr.sh_link, sym.st_name);
      info.value = sym.st_value;
      info.size_bytes = sym.st_size;
      info.type = static_cast<unsigned>(GELF_ST_TYPE(sym.st_info));
      info.binding = static_cast<unsigned>(GELF_ST_BIND(sym.st_info));
      info.visibility = static_cast<unsigned>(GELF_ST_VISIBILITY(sym.st_other));
      info.section_index = sym.st_shndx;
      result.push_back(std::move(info));
    }
  }
  return result;
}

std::optional<SymbolInfo> ElfReader::find_symbol(std::string_view name) const {
  std::optional<SymbolInfo> found;
  for (SymbolInfo& symbol : symbols()) {
    if (symbol.name != name) {
      continue;
    }
    if (found) {
      throw std::runtime_error(path_ + ": symbol " + std::string(name) + " is defined more than once");
    }
    found = std::move(symbol);
  }
  return found;
}

std::vector<SegmentInfo> ElfReader::segments() const {
  std::size_t count = 0;
  if (elf_getphdrnum(elf_.get(), &count) != 0) {
    fail(path_, "elf_getphdrnum");
  }
  std::vector<SegmentInfo> result;
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Phdr phdr;
    if (gelf_getphdr(elf_.get(), static_cast<int>(i), &phdr) == nullptr) {
      fail(path_, "gelf_getphdr");
    }
    SegmentInfo info;
    info.type = phdr.p_type;
    info.virtual_address = phdr.p_vaddr;
    info.physical_address = phdr.p_paddr;
    info.file_size_bytes = phdr.p_filesz;
    info.memory_size_bytes = phdr.p_memsz;
    result.push_back(info);
  }
  return result;
}

std::vector<std::uint8_t> ElfReader::section_bytes(const SectionInfo& section) const {
  if (section.type == SHT_NOBITS) {
    throw std::runtime_error(path_ + ": section " + section.name + " has no bytes in the file");
  }
  // Raw data: the bytes as stored, never converted to the host's byte order.
  std::vector<std::uint8_t> bytes;
  Elf_Scn* scn = section_at(section.index);
  for (Elf_Data* data = elf_rawdata(scn, nullptr); data != nullptr; data = elf_rawdata(scn, data)) {
    const auto* begin = static_cast<const std::uint8_t*>(data->d_buf);
    if (begin != nullptr) {
      bytes.insert(bytes.end(), begin, begin + data->d_size);
    }
  }
  if (bytes.size() != section.size_bytes) {
    throw std::runtime_error(path_ + ": section " + section.name + " is shorter than its header says");
  }
  return bytes;
}

std::vector<std::uint8_t> ElfReader::read_bytes(std::uint64_t address, std::size_t count) const {
  for (const SectionInfo& section : sections()) {
    const bool holds = (section.flags & SHF_ALLOC) != 0 && section.type != SHT_NOBITS && address >= section.address &&
                       count <= section.size_bytes && address - section.address <= section.size_bytes - count;
    if (!holds) {
      continue;
    }
    const std::vector<std::uint8_t> bytes = section_bytes(section);
    const auto offset = static_cast<std::ptrdiff_t>(address - section.address);
    return {bytes.begin() + offset, bytes.begin() + offset + static_cast<std::ptrdiff_t>(count)};
  }
  throw std::runtime_error(path_ + ": no section holds " + std::to_string(count) + " bytes at " +
                           std::to_string(address));
}

}  // namespace bench::image
