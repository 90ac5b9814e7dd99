// Where the build put the firmware and its outputs (set by tests/image/CMakeLists.txt).
#pragma once

#include <filesystem>
#include <string_view>

namespace bench::image {

inline std::filesystem::path firmware_elf_path() { return FIRMWARE_ELF; }

// The start-up object as compiled, before linking.
inline std::filesystem::path startup_object_path() { return STARTUP_OBJECT; }

// An output written beside the ELF, e.g. ".bin".
inline std::filesystem::path firmware_output_path(std::string_view extension) {
  return firmware_elf_path().replace_extension(extension);
}

}  // namespace bench::image
