// Registers as data: one row per register (name, offset, reset value, which
// bits a write changes, how it is accessed, its fields), one table per
// block of registers. The models decode accesses from these rows, and the
// same rows give the debugger's SVD file and the documentation's tables, so
// that what an IDE's peripheral view shows is what the bench models.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bench::core {

enum class RegisterAccess : std::uint8_t {
  read_write,
  read_only,
  write_only,          // reads as zero
  write_one_to_clear,  // a 1 written clears the bit; a 0 leaves it
};

struct RegisterField {
  std::string_view name;
  unsigned lsb;
  unsigned width;
  std::string_view description;
};

struct RegisterRow {
  std::string_view name;
  std::uint32_t offset;    // from the table's base
  std::uint32_t reset;     // value at reset
  std::uint32_t writable;  // bits a write changes (or clears, or acts on)
  RegisterAccess access;
  std::string_view description;
  std::span<const RegisterField> fields;
};

struct RegisterTable {
  std::string_view name;  // as the debugger's peripheral view lists it
  std::uint32_t base;
  std::uint32_t size;  // bytes of address space the block decodes
  std::string_view description;
  std::span<const RegisterRow> registers;
};

// The row at `offset`, if the table has one there.
const RegisterRow* find_register(const RegisterTable& table, std::uint32_t offset);

// Every table of modelled registers on the board, in address order.
std::span<const RegisterTable> modelled_register_tables();

}  // namespace bench::core
