// Text from outside (file names, environment variables, names in an image)
// made safe to print on a terminal or in a line-based file: the C0 controls,
// DEL and the C1 controls in their UTF-8 form (U+0080..U+009F) become \xNN,
// so that no escape sequence or newline of theirs reaches the reader as such.
// Everything else, UTF-8 included, stays as it is.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace bench {

inline std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F) {
      shown += fmt::format("\\x{:02x}", byte);
    } else if (c1) {
      shown += fmt::format("\\xc2\\x{:02x}", static_cast<unsigned char>(text[++i]));
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace bench
