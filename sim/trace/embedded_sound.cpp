#include "trace/embedded_sound.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace bench {

EmbeddedSound::EmbeddedSound(Picoseconds limit, std::optional<SignalId> signal)
    : limit_(limit), signal_(signal), state_(signal ? std::make_unique<State>() : nullptr) {
  if (!state_) return;
  SF_INFO info{};
  info.samplerate = static_cast<int>(PinAudioRenderer::sample_rate_hz);
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  state_->encoder.reset(sf_open_fd(state_->spool.descriptor(), SFM_WRITE, &info, SF_FALSE));
  if (!state_->encoder) {
    throw std::runtime_error(std::string("page sound: cannot start the FLAC encoder: ") + sf_strerror(nullptr));
  }
  // A middle level: the strongest saves 1 % of the size for nearly twice the time.
  double level = 0.5;
  sf_command(state_->encoder.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  SNDFILE* encoder = state_->encoder.get();
  std::vector<BatchPipeline<PcmBlock>::Consumer> encode;
  encode.emplace_back([encoder](const PcmBlock& pcm) {
    const auto frames = static_cast<sf_count_t>(pcm.size());
    if (sf_writef_short(encoder, pcm.data(), frames) != frames) {
      throw std::runtime_error(std::string("page sound: write failed: ") + sf_strerror(encoder));
    }
  });
  state_->encoding.emplace(blocks_per_batch, batches_between_checks, std::move(encode));
  BatchPipeline<PcmBlock>* encoding = &*state_->encoding;
  state_->sound.emplace([encoding](std::span<const float> block) {
    // libsndfile turns floats into 16-bit samples differently for FLAC than
    // for a clipping WAV, so they are made 16-bit here the WAV's way (to 32
    // bits, rounded, clipped, then the top half) and handed over as they are.
    // html_writer_test compares both files sample by sample.
    PcmBlock pcm(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
      const float scaled = block[i] * 2147483648.0F;
      const std::int32_t wide = scaled >= 2147483647.0F    ? std::numeric_limits<std::int32_t>::max()
                                : scaled <= -2147483648.0F ? std::numeric_limits<std::int32_t>::min()
                                                           : static_cast<std::int32_t>(std::lrintf(scaled));
      pcm[i] = static_cast<short>(wide >> 16);
    }
    encoding->add(std::move(pcm));
  });
}

void EmbeddedSound::on_signal(SignalId signal, Picoseconds at, std::uint32_t level) {
  if (signal != signal_ || !state_ || finished_) {
    return;
  }
  if (at > limit_) {
    drop();
    return;
  }
  state_->sound->set_level(at, level != 0);
}

void EmbeddedSound::finish(const RunEnd& run_end) {
  if (finished_) {
    return;
  }
  finished_ = true;
  if (!state_) {
    return;
  }
  const Picoseconds end = run_end.at;
  if (end > limit_) {
    drop();
    return;
  }
  state_->sound->render_until(end);
  state_->sound->flush();
  state_->encoding->finish();
  frames_ = state_->sound->samples_rendered();
  // Closing writes the stream's final length into its header, so its result matters.
  if (const int error = sf_close(state_->encoder.release()); error != 0) {
    throw std::runtime_error(std::string("page sound: close failed: ") + sf_error_number(error));
  }
}

SpoolFile& EmbeddedSound::file() {
  if (!state_ || !finished_) {
    throw std::logic_error("EmbeddedSound: no finished sound to read");
  }
  return state_->spool;
}

}  // namespace bench
