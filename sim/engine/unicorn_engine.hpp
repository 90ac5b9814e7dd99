// RAII around a Unicorn engine configured as the device's Cortex-M4F core.
//
// Unicorn 2.0.1's M-class mode builds a Cortex-M33; the engine is therefore
// opened in Thumb mode and the Cortex-M4 model selected before anything else
// touches it, which yields an Armv7E-M core with single-precision FP.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UnicornEngine {
 public:
  UnicornEngine();
  ~UnicornEngine();
  UnicornEngine(const UnicornEngine&) = delete;
  UnicornEngine& operator=(const UnicornEngine&) = delete;

  uc_engine* get() const { return engine_; }

  void map(std::uint32_t address, std::uint32_t size, std::uint32_t permissions);
  void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  void write(std::uint32_t address, const void* bytes, std::size_t size);
  // False where the memory is not mapped.
  bool try_read(std::uint32_t address, void* bytes, std::size_t size) const;
  bool try_write(std::uint32_t address, const void* bytes, std::size_t size);

  std::uint32_t reg(int id) const;
  void set_reg(int id, std::uint32_t value);

  // Adds a hook for the whole address space; it stays until the engine closes.
  void add_hook(int type, void* callback, void* user_data, std::uint64_t begin = 1, std::uint64_t end = 0);

 private:
  uc_engine* engine_ = nullptr;
};

// Throws EngineError naming `what` when a Unicorn call fails.
void check_uc(uc_err error, const char* what);

}  // namespace bench
