#include "image_lines.hpp"

#include "common/printable.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace coverage {

namespace {

struct FileCloser {
  // The unique_ptr holding it is the owner; closing a file that was only read
  // has no failure worth reporting.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory,cert-err33-c)
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct DwarfCloser {
  void operator()(Dwarf* dwarf) const { dwarf_end(dwarf); }
};

std::string absolute(const char* file, const char* comp_dir) {
  std::filesystem::path path(file);
  if (path.is_relative() && comp_dir != nullptr) path = std::filesystem::path(comp_dir) / path;
  return path.lexically_normal().string();
}

struct FunctionsOfUnit {
  std::vector<SourceFunction>* functions;
  const char* comp_dir;
};

int add_function(Dwarf_Die* die, void* arg) {
  auto* unit = static_cast<FunctionsOfUnit*>(arg);
  Dwarf_Addr entry = 0;
  if (dwarf_lowpc(die, &entry) != 0) return DWARF_CB_OK;  // no code of its own (declaration, inlined only)
  Dwarf_Attribute attribute;
  const char* name = nullptr;
  if (dwarf_attr_integrate(die, DW_AT_linkage_name, &attribute) != nullptr) name = dwarf_formstring(&attribute);
  if (name == nullptr) name = dwarf_diename(die);
  const char* file = dwarf_decl_file(die);
  int line = 0;
  if (name == nullptr || file == nullptr || dwarf_decl_line(die, &line) != 0) return DWARF_CB_OK;
  unit->functions->push_back(
      {name, absolute(file, unit->comp_dir), static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(entry)});
  return DWARF_CB_OK;
}

void read_symbols(Elf* elf, ImageLines& lines) {
  std::map<std::uint32_t, CodeSymbol> by_address;
  for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr; section = elf_nextscn(elf, section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB || header.sh_entsize == 0) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr) continue;
    const std::size_t count = header.sh_size / header.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
      GElf_Sym symbol;
      if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) continue;
      if (GELF_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_size == 0) continue;
      const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
      if (name == nullptr) continue;
      const auto begin = static_cast<std::uint32_t>(symbol.st_value) & ~1U;
      const auto end = begin + static_cast<std::uint32_t>(symbol.st_size);
      // Of aliases at one address keep the widest, then the ABI's name.
      const auto known = by_address.find(begin);
      if (known == by_address.end() || end > known->second.end ||
          (end == known->second.end && std::string(name).rfind("__aeabi_", 0) == 0)) {
        by_address[begin] = {name, begin, end};
      }
    }
  }
  for (auto it = by_address.begin(); it != by_address.end(); ++it) {
    CodeSymbol symbol = it->second;
    const auto next = std::next(it);
    if (next != by_address.end()) symbol.end = std::min(symbol.end, next->first);
    lines.symbols.push_back(symbol);
  }
}

}  // namespace

ImageLines read_image_lines(const std::string& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error(path + ": " + std::strerror(errno));
  const std::unique_ptr<Dwarf, DwarfCloser> dwarf(dwarf_begin(fileno(file.get()), DWARF_C_READ));
  if (!dwarf) throw std::runtime_error(path + ": no DWARF debug information (" + dwarf_errmsg(-1) + ")");

  ImageLines lines;
  Dwarf_Off offset = 0;
  Dwarf_Off next = 0;
  std::size_t header_size = 0;
  while (dwarf_nextcu(dwarf.get(), offset, &next, &header_size, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die unit;
    if (dwarf_offdie(dwarf.get(), offset + header_size, &unit) != nullptr) {
      Dwarf_Attribute attribute;
      const char* comp_dir = dwarf_formstring(dwarf_attr(&unit, DW_AT_comp_dir, &attribute));
      Dwarf_Lines* table = nullptr;
      std::size_t count = 0;
      // A unit that points at a line table the reader cannot read would
      // drop its files from the report without a word: an error instead.
      const bool has_line_table = dwarf_hasattr(&unit, DW_AT_stmt_list) != 0;
      if (dwarf_getsrclines(&unit, &table, &count) != 0 && has_line_table) {
        const char* unit_name = dwarf_diename(&unit);
        throw std::runtime_error(path + ": cannot read the DWARF line table of " +
                                 (unit_name != nullptr ? bench::printable(unit_name) : "a compilation unit") + " (" +
                                 dwarf_errmsg(-1) + ")");
      }
      if (table != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
          Dwarf_Line* row = dwarf_onesrcline(table, i);
          bool end_of_sequence = false;
          Dwarf_Addr address = 0;
          int line = 0;
          const char* source = dwarf_linesrc(row, nullptr, nullptr);
          if (row == nullptr || source == nullptr || dwarf_lineendsequence(row, &end_of_sequence) != 0 ||
              end_of_sequence || dwarf_lineaddr(row, &address) != 0 || dwarf_lineno(row, &line) != 0 || line <= 0) {
            continue;
          }
          lines.rows.push_back(
              {absolute(source, comp_dir), static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(address)});
        }
      }
      FunctionsOfUnit functions{&lines.functions, comp_dir};
      dwarf_getfuncs(&unit, add_function, &functions, 0);
    }
    offset = next;
  }
  if (lines.rows.empty()) throw std::runtime_error(path + ": no DWARF line table");
  Elf* elf = dwarf_getelf(dwarf.get());  // owned by the Dwarf handle
  if (elf != nullptr) read_symbols(elf, lines);
  return lines;
}

}  // namespace coverage
