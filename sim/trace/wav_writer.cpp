#include "trace/wav_writer.hpp"

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {
namespace {

SF_INFO sound_format(int container) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(WavWriter::sample_rate_hz);
  info.channels = 1;
  info.format = container | SF_FORMAT_PCM_16;
  return info;
}

}  // namespace

WavWriter::WavWriter(std::filesystem::path target, SignalId signal, CommitGroup* group, std::uint64_t wav_frame_limit)
    : name_(target), target_(std::move(target)), group_(group), signal_(signal), wav_frame_limit_(wav_frame_limit) {
  SF_INFO info = sound_format(SF_FORMAT_WAV);
  // Through the temporary's own descriptor: libsndfile never opens a path.
  file_.reset(sf_open_fd(name_.fd(), SFM_WRITE, &info, SF_FALSE));
  if (!file_) {
    throw std::runtime_error(target_.string() + ": cannot create: " + sf_strerror(nullptr));
  }
  // Saturate rather than wrap should a transient overshoot full scale.
  sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void WavWriter::fail(const std::string& what, SNDFILE* file) {
  failure_ = target_.string() + ": " + what + ": " + sf_strerror(file);
  throw std::runtime_error(failure_);
}

void WavWriter::check_not_failed() const {
  if (!failure_.empty()) {
    throw std::runtime_error(failure_);
  }
}

void WavWriter::write_block(std::span<const float> block) {
  if (block.empty()) {
    return;
  }
  if (!rf64_ && frames_written_ + block.size() > wav_frame_limit_) {
    switch_to_rf64();
  }
  const auto frames = static_cast<sf_count_t>(block.size());
  if (sf_writef_float(file_.get(), block.data(), frames) != frames) {
    fail("write failed", file_.get());
  }
  frames_written_ += block.size();
}

void WavWriter::switch_to_rf64() {
  // The WAV so far is closed with its true length and copied sample for
  // sample (as 16-bit integers, so nothing is converted twice).
  if (const int error = sf_close(file_.release()); error != 0) {
    failure_ = target_.string() + ": write failed: " + sf_error_number(error);
    throw std::runtime_error(failure_);
  }
  PendingOutput rf64(target_);
  SF_INFO out_info = sound_format(SF_FORMAT_RF64);
  std::unique_ptr<SNDFILE, Closer> out(sf_open_fd(rf64.fd(), SFM_WRITE, &out_info, SF_FALSE));
  if (!out) {
    fail("cannot create the RF64 file", nullptr);
  }
  sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  if (::lseek(name_.fd(), 0, SEEK_SET) != 0) {
    fail("cannot read back its samples", nullptr);
  }
  SF_INFO in_info{};
  std::unique_ptr<SNDFILE, Closer> in(sf_open_fd(name_.fd(), SFM_READ, &in_info, SF_FALSE));
  if (!in) {
    fail("cannot read back its samples", nullptr);
  }
  std::vector<short> samples(PinAudioRenderer::block_frames);
  std::uint64_t copied = 0;
  for (;;) {
    const sf_count_t read = sf_readf_short(in.get(), samples.data(), static_cast<sf_count_t>(samples.size()));
    if (read <= 0) {
      break;
    }
    if (sf_writef_short(out.get(), samples.data(), read) != read) {
      fail("write failed", out.get());
    }
    copied += static_cast<std::uint64_t>(read);
  }
  if (copied != frames_written_) {
    fail("reading back its samples came up short", in.get());
  }
  in.reset();
  // Moving the new temporary in removes the old one.
  name_ = std::move(rf64);
  file_ = std::move(out);
  rf64_ = true;
}

void WavWriter::on_signal(SignalId signal, Picoseconds at, std::uint32_t level) {
  if (signal != signal_) return;
  check_not_failed();
  if (!file_) {
    throw std::runtime_error(target_.string() + ": pin edge after finish");
  }
  renderer_.set_level(at, level != 0);
}

void WavWriter::finish(const RunEnd& end) {
  check_not_failed();
  if (!file_) {
    return;
  }
  renderer_.render_until(end.at);
  renderer_.flush();
  // sf_close rewrites the header with the final length, so its result matters.
  if (const int error = sf_close(file_.release()); error != 0) {
    failure_ = target_.string() + ": write failed: " + sf_error_number(error);
    throw std::runtime_error(failure_);
  }
  try {
    name_.close();
  } catch (const std::runtime_error& error) {
    failure_ = error.what();
    throw;
  }
  if (group_ != nullptr) {
    group_->add(std::move(name_));
  } else {
    name_.commit();
  }
}

}  // namespace bench
