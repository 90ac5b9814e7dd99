// A firmware image read from an ELF file: its loadable bytes, entry point and
// symbol table. The file is read through libelf and checked against the
// device's memory map, so a bad image is refused with one line that says why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench::loader {

// One refusal of an image: the message names the file and what is wrong.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImageSegment {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;  // file contents; memory beyond them is zero
  std::uint32_t memory_size;
};

struct ImageSymbol {
  std::string name;
  std::uint32_t value;  // as in the file: Thumb functions carry bit 0
  std::uint32_t size;
  bool is_function;
  bool is_global;
  bool is_weak = false;  // a default that any other definition overrides, such as a handler's alias
};

// Where an image's contents may lie: the device's flash, as the board says.
struct FlashRegion {
  std::uint32_t base;
  std::uint32_t size;

  bool holds(std::uint64_t address, std::uint64_t bytes) const {
    return address >= base && address + bytes <= std::uint64_t{base} + size;
  }
};

class ElfImage {
 public:
  // The largest file taken as an image: the device's 256 KiB of flash plus
  // generous room for symbols and debug information. Anything larger is refused unread.
  static constexpr std::uint64_t kMaxFileBytes = 64ULL * 1024 * 1024;

  // Reads and checks an image whose loadable contents must lie in `flash`;
  // throws ImageError. (board::load_image gives the device's flash.)
  static ElfImage load(const std::filesystem::path& path, const FlashRegion& flash);
  // Same checks on an image already in memory (the fuzzer's way in).
  static ElfImage parse(const std::uint8_t* data, std::size_t size, const std::string& label,
                        const FlashRegion& flash);

  const std::string& label() const { return label_; }
  std::uint32_t entry_point() const { return entry_point_; }
  const std::vector<ImageSegment>& segments() const { return segments_; }
  const std::vector<ImageSymbol>& symbols() const { return symbols_; }

  std::optional<ImageSymbol> find_symbol(std::string_view name) const;
  // The function whose code contains `address` (bit 0 ignored), if any.
  std::optional<ImageSymbol> function_at(std::uint32_t address) const;
  // The 32-bit word at `address` in the loaded image (0 outside segments).
  std::uint32_t read_word(std::uint32_t address) const;

  // For messages: the function holding `address` (bit 0 ignored), or the
  // address in hex; describe() adds the offset into the function ("main+001C").
  std::string function_name(std::uint32_t address) const;
  std::string describe(std::uint32_t address) const;

 private:
  std::string label_;
  std::uint32_t entry_point_ = 0;
  std::vector<ImageSegment> segments_;
  std::vector<ImageSymbol> symbols_;
};

}  // namespace bench::loader
