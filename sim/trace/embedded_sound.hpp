#pragma once
// The run's sound for the page: the same samples as the WAV (pin_audio_renderer.hpp),
// encoded as FLAC through libsndfile into a temporary file, which the browser
// plays from the page itself. Lossless, so what the page plays is what the
// WAV holds; a pass of the tune is about 160 KB, against 600 KB of WAV.
//
// Only runs up to `limit` of device time are kept: once the run goes past it
// the encoding stops and its file is dropped, so a long run costs nothing
// here and the page points at the WAV instead.
//
// A sink of its own (only the sounded signal and the end concern it), so that the page
// can render it on a thread beside the rest of its work; the encoder has a
// thread of its own after that.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "trace/batch_pipeline.hpp"
#include "trace/pin_audio_renderer.hpp"
#include "trace/spool_file.hpp"
#include "trace/trace_sink.hpp"

namespace bench {

class EmbeddedSound final : public TraceSink {
 public:
  // Sounds `signal`; with none there is no sound to keep. Throws
  // std::runtime_error if the encoder cannot start.
  EmbeddedSound(Picoseconds limit, std::optional<SignalId> signal);
  EmbeddedSound(const EmbeddedSound&) = delete;
  EmbeddedSound& operator=(const EmbeddedSound&) = delete;
  EmbeddedSound(EmbeddedSound&&) = delete;
  EmbeddedSound& operator=(EmbeddedSound&&) = delete;
  ~EmbeddedSound() override = default;

  void on_signal(SignalId signal, Picoseconds at, std::uint32_t level) override;
  // Renders up to the end and closes the encoder; drops the sound if the run
  // went past the limit.
  void finish(const RunEnd& end) override;

  Picoseconds limit() const { return limit_; }
  bool kept() const { return state_ != nullptr; }
  std::uint64_t frames() const { return frames_; }
  // The FLAC file, after a finish that kept it.
  SpoolFile& file();

 private:
  struct Closer {
    // A close that fails here drops a sound already abandoned or written out.
    void operator()(SNDFILE* file) const noexcept { static_cast<void>(sf_close(file)); }
  };
  using PcmBlock = std::vector<short>;
  static constexpr std::size_t blocks_per_batch = 4;
  static constexpr std::size_t batches_between_checks = 8;
  struct State {
    SpoolFile spool;
    std::unique_ptr<SNDFILE, Closer> encoder;
    // Stopped before the encoder closes.
    std::optional<BatchPipeline<PcmBlock>> encoding;
    std::optional<PinAudioRenderer> sound;
  };

  void drop() { state_.reset(); }

  Picoseconds limit_;
  std::optional<SignalId> signal_;
  std::unique_ptr<State> state_;
  std::uint64_t frames_ = 0;
  bool finished_ = false;
};

}  // namespace bench
