#include "cli/run_id.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "common/version.hpp"

namespace bench::cli {
namespace {

// FNV-1a, 64 bits: its offset basis and prime.
class Fnv1a {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001B3ULL;
    }
  }
  // A field and its end, so that no two sets of fields run into one text.
  void field(std::string_view name, std::string_view value) {
    add(name);
    add("=");
    add(value);
    add("\n");
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::string run_id(const RunRequest& request, const RunLength& length, const SettledByProfile& settled) {
  Fnv1a hash;
  hash.field("bench", kVersion);
  hash.field("image", request.image_path);
  std::ifstream image(request.image_path, std::ios::binary);
  if (!image) throw std::runtime_error(request.image_path + ": cannot read the image again for the run's id");
  std::array<char, std::size_t{64} * 1024> buffer{};
  std::uint64_t bytes = 0;
  while (image.read(buffer.data(), buffer.size()) || image.gcount() > 0) {
    const auto got = static_cast<std::size_t>(image.gcount());
    hash.add(std::string_view(buffer.data(), got));
    bytes += got;
  }
  if (image.bad()) throw std::runtime_error(request.image_path + ": cannot read the image again for the run's id");
  hash.field("image_bytes", std::to_string(bytes));
  hash.field("limit_ps", length.limit.time ? std::to_string(*length.limit.time) : "-");
  hash.field("limit_passes", length.passes ? std::to_string(*length.passes) : "-");
  hash.field("clock_hz", request.clock_hz ? std::to_string(*request.clock_hz) : "-");
  for (const engine::PendRequest& pend : request.pends) {
    hash.field("pend", fmt::format("{}@{}", pend.exception, pend.at));
  }
  hash.field("stall_cycles", settled.stall_cycles ? std::to_string(*settled.stall_cycles) : "-");
  hash.field("start", request.from_entry ? "entry" : "reset");
  if (settled.other_sound) hash.field("sound", *settled.other_sound);
  return fmt::format("{:016x}", hash.value());
}

}  // namespace bench::cli
