// Text from outside (file names, environment variables, names in an image)
// made safe to print on a terminal or in a line-based file: the C0 controls,
// DEL, the C1 controls (U+0080..U+009F) and every byte that is not part of
// well-formed UTF-8 (a lone 0x9B is a control sequence to some terminals)
// become \xNN, so that no escape sequence or newline of theirs reaches the
// reader as such. Well-formed UTF-8 text stays as it is.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

// The length of the well-formed UTF-8 sequence at the start of `text` that
// is not a C1 control, or 0.
inline std::size_t printable_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07U;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80U) return 0;
    point = (point << 6U) | (byte(i) & 0x3FU);
  }
  // Overlong forms, surrogates and code points past Unicode are not well-formed.
  const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (point < shortest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  if (point <= 0x9F) return 0;  // a C1 control
  return length;
}

inline std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[i++];
    } else if (const std::size_t length = byte >= 0x80 ? printable_sequence(text.substr(i)) : 0; length > 0) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      shown += fmt::format("\\x{:02x}", byte);
      ++i;
    }
  }
  return shown;
}

}  // namespace bench
