#include "trace/base64.hpp"

#include <string_view>

namespace bench {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_group(std::string& out, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::size_t real_bytes) {
  const std::uint32_t group = (std::uint32_t{a} << 16) | (std::uint32_t{b} << 8) | std::uint32_t{c};
  out += alphabet[(group >> 18) & 0x3F];
  out += alphabet[(group >> 12) & 0x3F];
  out += real_bytes > 1 ? alphabet[(group >> 6) & 0x3F] : '=';
  out += real_bytes > 2 ? alphabet[group & 0x3F] : '=';
}

}  // namespace

void Base64Encoder::add(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t i = 0;
  while (held_count_ > 0 && held_count_ < 3 && i < bytes.size()) {
    held_.at(held_count_++) = bytes[i++];
  }
  if (held_count_ == 3) {
    append_group(out, held_[0], held_[1], held_[2], 3);
    held_count_ = 0;
  }
  // The whole groups written in place: a sound of some hundred kilobytes
  // goes through here, where appending character by character shows.
  const std::size_t groups = (bytes.size() - i) / 3;
  std::size_t at = out.size();
  out.resize(at + groups * 4);
  for (std::size_t g = 0; g < groups; ++g, i += 3, at += 4) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | std::uint32_t{bytes[i + 2]};
    out[at] = alphabet[(group >> 18) & 0x3F];
    out[at + 1] = alphabet[(group >> 12) & 0x3F];
    out[at + 2] = alphabet[(group >> 6) & 0x3F];
    out[at + 3] = alphabet[group & 0x3F];
  }
  for (; i < bytes.size(); ++i) {
    held_.at(held_count_++) = bytes[i];
  }
}

void Base64Encoder::finish(std::string& out) {
  if (held_count_ == 1) {
    append_group(out, held_[0], 0, 0, 1);
  } else if (held_count_ == 2) {
    append_group(out, held_[0], held_[1], 0, 2);
  }
  held_count_ = 0;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  Base64Encoder encoder;
  encoder.add(bytes, out);
  encoder.finish(out);
  return out;
}

}  // namespace bench
