#include "image_facts.hpp"

#include <charconv>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace bench::image {

std::uint16_t load_le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) {
    throw std::out_of_range("16-bit load past the end");
  }
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) {
    throw std::out_of_range("32-bit load past the end");
  }
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool MemoryRegion::holds(std::uint64_t address, std::uint64_t length) const {
  return address >= start && length <= size_bytes && address - start <= size_bytes - length;
}

ObjectMap::ObjectMap(const std::vector<SymbolInfo>& symbols, const SectionInfo& code_section)
    : end_(code_section.address + code_section.size_bytes) {
  std::map<std::string, std::uint64_t> lowest;
  std::optional<std::string> current;
  for (const SymbolInfo& symbol : symbols) {
    if (symbol.type == STT_FILE) {
      current = symbol.name;
      continue;
    }
    // Locals come first in the table; the first global ends the last object.
    if (symbol.binding != STB_LOCAL) {
      break;
    }
    if (!current || symbol.type == STT_SECTION || symbol.section_index != code_section.index) {
      continue;
    }
    const std::uint64_t address = symbol.value & ~std::uint64_t{1};
    auto [it, inserted] = lowest.emplace(*current, address);
    if (!inserted && address < it->second) {
      it->second = address;
    }
  }
  for (const auto& [name, start] : lowest) {
    if (!starts_.emplace(start, name).second) {
      throw std::runtime_error("objects " + name + " and " + starts_.at(start) + " start at the same address");
    }
  }
}

std::optional<std::string> ObjectMap::object_at(std::uint64_t address) const {
  const std::uint64_t code_address = address & ~std::uint64_t{1};
  if (code_address >= end_) {
    return std::nullopt;
  }
  auto after = starts_.upper_bound(code_address);
  if (after == starts_.begin()) {
    return std::nullopt;
  }
  return std::prev(after)->second;
}

namespace {

std::uint8_t hex_byte(std::string_view line, std::size_t offset) {
  unsigned value = 0;
  const char* first = line.data() + offset;
  const auto [end, error] = std::from_chars(first, first + 2, value, 16);
  if (error != std::errc{} || end != first + 2) {
    throw std::runtime_error("not a hex byte in record: " + std::string(line));
  }
  return static_cast<std::uint8_t>(value);
}

std::uint32_t big_endian(const std::vector<std::uint8_t>& data) {
  std::uint32_t value = 0;
  for (std::uint8_t byte : data) {
    value = value << 8 | byte;
  }
  return value;
}

}  // namespace

HexImage parse_intel_hex(std::string_view text) {
  HexImage image;
  std::uint32_t base = 0;
  bool ended = false;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) {
      line_end = text.size();
    }
    std::string_view line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty()) {
      continue;
    }
    if (ended) {
      throw std::runtime_error("record after the end of file record: " + std::string(line));
    }
    // ':' count(1) address(2) type(1) data(count) checksum(1), as hex digits.
    if (line.front() != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) {
      throw std::runtime_error("malformed record: " + std::string(line));
    }
    std::vector<std::uint8_t> fields;
    for (std::size_t i = 1; i < line.size(); i += 2) {
      fields.push_back(hex_byte(line, i));
    }
    if (fields.size() != std::size_t{fields[0]} + 5) {
      throw std::runtime_error("record length disagrees with its count: " + std::string(line));
    }
    unsigned sum = 0;
    for (std::uint8_t field : fields) {
      sum += field;
    }
    if (sum % 256 != 0) {
      throw std::runtime_error("bad checksum: " + std::string(line));
    }
    const auto offset = static_cast<std::uint32_t>(fields[1] << 8 | fields[2]);
    const std::uint8_t type = fields[3];
    const std::vector<std::uint8_t> data(fields.begin() + 4, fields.end() - 1);
    switch (type) {
      case 0x00:
        for (std::size_t i = 0; i < data.size(); ++i) {
          const auto address = static_cast<std::uint32_t>(base + offset + i);
          if (!image.bytes.emplace(address, data[i]).second) {
            throw std::runtime_error("byte given twice at " + std::to_string(address));
          }
        }
        break;
      case 0x01:
        if (!data.empty()) {
          throw std::runtime_error("end of file record with data");
        }
        ended = true;
        break;
      case 0x02:
      case 0x04:
        if (data.size() != 2) {
          throw std::runtime_error("extended address record needs 2 bytes: " + std::string(line));
        }
        base = big_endian(data) << (type == 0x02 ? 4 : 16);
        break;
      case 0x03:
        if (data.size() != 4) {
          throw std::runtime_error("start segment address record needs 4 bytes: " + std::string(line));
        }
        // CS:IP, real-mode style: segment * 16 + offset.
        image.start_address = (big_endian({data[0], data[1]}) << 4) + big_endian({data[2], data[3]});
        break;
      case 0x05:
        if (data.size() != 4) {
          throw std::runtime_error("start linear address record needs 4 bytes: " + std::string(line));
        }
        image.start_address = big_endian(data);
        break;
      default:
        throw std::runtime_error("unknown record type: " + std::string(line));
    }
  }
  if (!ended) {
    throw std::runtime_error("no end of file record");
  }
  return image;
}

namespace {

std::uint64_t parse_hex_number(const std::string& word) {
  if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) {
    throw std::runtime_error("not a 0x number: " + word);
  }
  std::uint64_t value = 0;
  const char* first = word.data() + 2;
  const char* last = word.data() + word.size();
  const auto [end, error] = std::from_chars(first, last, value, 16);
  if (error != std::errc{} || end != last) {
    throw std::runtime_error("not a 0x number: " + word);
  }
  return value;
}

}  // namespace

std::vector<SizeRow> parse_size_report(std::string_view text) {
  std::vector<SizeRow> rows;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) {
      fields.push_back(word);
    }
    // Blank lines, the "file  :" title, the heading and the total.
    if (fields.empty() || fields.back() == ":" || (fields.size() == 3 && fields[0] == "section") ||
        (fields.size() == 2 && fields[0] == "Total")) {
      continue;
    }
    if (fields.size() != 3) {
      throw std::runtime_error("not a size report row: " + line);
    }
    rows.push_back({fields[0], parse_hex_number(fields[1]), parse_hex_number(fields[2])});
  }
  return rows;
}

}  // namespace bench::image
