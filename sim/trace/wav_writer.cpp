#include "trace/wav_writer.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace bench {
namespace {

constexpr double amplitude = 0.5;

std::runtime_error sound_error(const std::filesystem::path& path, std::string_view what, SNDFILE* file) {
  std::string message = path.string();
  message += ": ";
  message += what;
  message += ": ";
  message += sf_strerror(file);
  return std::runtime_error(message);
}

}  // namespace

WavWriter::WavWriter(std::filesystem::path target) : name_(std::move(target)) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate_hz);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_.reset(sf_open(name_.temporary_path().c_str(), SFM_WRITE, &info));
  if (!file_) {
    throw sound_error(name_.temporary_path(), "cannot create", nullptr);
  }
  // Saturate rather than wrap should a transient overshoot full scale.
  sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void WavWriter::render_until(Picoseconds at) {
  double x;
  for (;;) {
    for (std::uint64_t steady = box_.take_steady(at, x); steady > 0;) {
      const std::uint64_t room = block_frames - block_used_;
      const std::uint64_t n = steady < room ? steady : room;
      for (std::uint64_t i = 0; i < n; ++i) {
        block_[block_used_++] = static_cast<float>(amplitude * dc_.step(x));
      }
      steady -= n;
      if (block_used_ == block_frames) {
        write_block();
      }
    }
    if (!box_.take(at, x)) {
      break;
    }
    block_[block_used_++] = static_cast<float>(amplitude * dc_.step(x));
    if (block_used_ == block_frames) {
      write_block();
    }
  }
}

void WavWriter::write_block() {
  if (block_used_ == 0) {
    return;
  }
  const auto frames = static_cast<sf_count_t>(block_used_);
  if (sf_writef_float(file_.get(), block_.data(), frames) != frames) {
    throw sound_error(name_.temporary_path(), "write failed", file_.get());
  }
  block_used_ = 0;
}

void WavWriter::on_pa6(Picoseconds at, bool level) {
  if (!file_) {
    throw std::runtime_error(name_.temporary_path().string() + ": pin edge after finish");
  }
  render_until(at);
  box_.set_level(at, level);
}

void WavWriter::finish(const RunEnd& end) {
  if (!file_) {
    return;
  }
  render_until(end.at);
  write_block();
  // sf_close rewrites the header with the final length, so its result matters.
  if (const int error = sf_close(file_.release()); error != 0) {
    throw std::runtime_error(name_.temporary_path().string() + ": close failed: " + sf_error_number(error));
  }
  name_.commit();
}

}  // namespace bench
