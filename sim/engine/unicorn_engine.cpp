#include "engine/unicorn_engine.hpp"

namespace bench {

void check_uc(uc_err error, const char* what) {
  if (error != UC_ERR_OK) throw EngineError(std::string("emulator: ") + what + ": " + uc_strerror(error));
}

UnicornEngine::UnicornEngine() {
  check_uc(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &engine_), "cannot open the engine");
  const uc_err model = uc_ctl_set_cpu_model(engine_, UC_CPU_ARM_CORTEX_M4);
  if (model != UC_ERR_OK) {
    uc_close(engine_);
    check_uc(model, "cannot select the Cortex-M4 model");
  }
}

UnicornEngine::~UnicornEngine() { uc_close(engine_); }

void UnicornEngine::map(std::uint32_t address, std::uint32_t size, std::uint32_t permissions) {
  check_uc(uc_mem_map(engine_, address, size, permissions), "cannot map memory");
}

void UnicornEngine::write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  write(address, bytes.data(), bytes.size());
}

void UnicornEngine::write(std::uint32_t address, const void* bytes, std::size_t size) {
  check_uc(uc_mem_write(engine_, address, bytes, size), "cannot write memory");
}

bool UnicornEngine::try_read(std::uint32_t address, void* bytes, std::size_t size) const {
  return uc_mem_read(engine_, address, bytes, size) == UC_ERR_OK;
}

bool UnicornEngine::try_write(std::uint32_t address, const void* bytes, std::size_t size) {
  return uc_mem_write(engine_, address, bytes, size) == UC_ERR_OK;
}

std::uint32_t UnicornEngine::reg(int id) const {
  std::uint32_t value = 0;
  check_uc(uc_reg_read(engine_, id, &value), "cannot read a register");
  return value;
}

void UnicornEngine::set_reg(int id, std::uint32_t value) {
  check_uc(uc_reg_write(engine_, id, &value), "cannot write a register");
}

void UnicornEngine::add_hook(int type, void* callback, void* user_data, std::uint64_t begin, std::uint64_t end) {
  uc_hook handle;
  check_uc(uc_hook_add(engine_, &handle, type, callback, user_data, begin, end), "cannot add a hook");
}

}  // namespace bench
