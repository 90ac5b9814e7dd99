// libFuzzer target for the image loader: whatever the bytes, the loader
// either refuses them with an ImageError or yields an image that fits flash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/memory_map.hpp"
#include "loader/elf_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const bench::loader::ElfImage image = bench::loader::ElfImage::parse(
        data, size, "fuzz input", {bench::device::memory_map::kFlashBase, bench::device::memory_map::kFlashSize});
    std::uint64_t loaded = 0;
    for (const bench::loader::ImageSegment& segment : image.segments()) {
      if (!bench::device::memory_map::in_flash(segment.address, segment.bytes.size())) std::abort();
      loaded += segment.bytes.size();
    }
    if (loaded > bench::device::memory_map::kFlashSize) std::abort();
    (void)image.read_word(0);
    (void)image.read_word(4);
    (void)image.function_at(image.entry_point());
    (void)image.find_symbol("main");
  } catch (const bench::loader::ImageError&) {
  }
  return 0;
}
